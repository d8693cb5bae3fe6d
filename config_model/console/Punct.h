#pragma once
#include "PunctB.h"

#include <cstdint>

// A place of the program's geography, shown in the location tree.
class CPunct : public CPunctB {
public:
    explicit CPunct(CNodeTreeB* root) : CPunctB(root) {}

    std::unique_ptr<CStreetB> NewStreet() override;
    std::unique_ptr<CGroupB> NewGroup() override;

    uint64_t m_hItem = 0;  // opaque tree item id; 0 while not shown
};
