#pragma once
#include "LiftInGroup.h"

// A lift reference of a profile group.
class CLiftInGroupP : public CLiftInGroup {
public:
    explicit CLiftInGroupP(CNodeTreeB* group) : CLiftInGroup(group) {}
};
