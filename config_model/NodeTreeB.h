#pragma once
#include "NodeB.h"

#include <memory>
#include <vector>

// A node with ordered, owned children.
class CNodeTreeB : public CNodeB {
public:
    using CNodeB::CNodeB;
    ~CNodeTreeB() override;

    std::vector<std::unique_ptr<CNodeTreeB>> m_vChild;
};
