#pragma once
#include "StreetB.h"

#include <cstdint>

// A street of the program's geography, shown in the location tree.
class CStreet : public CStreetB {
public:
    explicit CStreet(CNodeTreeB* punct) : CStreetB(punct) {}

    std::unique_ptr<CHomeB> NewHome() override;

    uint64_t m_hItem = 0;  // opaque tree item id; 0 while not shown
};
