#pragma once
#include "HomeB.h"

#include <cstdint>

// A house of the program's geography, shown in the location tree.
class CHome : public CHomeB {
public:
    explicit CHome(CNodeTreeB* street) : CHomeB(street) {}

    std::unique_ptr<CLiftB> NewLift() override;

    uint64_t m_hItem = 0;  // opaque tree item id; 0 while not shown
};
