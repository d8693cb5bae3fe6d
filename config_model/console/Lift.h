#pragma once
#include "LiftB.h"

#include <cstdint>

// A lift of the program's geography, shown in the location tree.
class CLift : public CLiftB {
public:
    explicit CLift(CNodeTreeB* home) : CLiftB(home) {}

    uint64_t m_hItem = 0;  // opaque tree item id; 0 while not shown
};
