#pragma once
#include "GroupB.h"

// A group of a view profile; its lift references stay unresolved.
class CGroupP : public CGroupB {
public:
    CGroupP(CNodeTreeB* parent, CPunctB* punct) : CGroupB(parent, punct) {}

    int GetType() const override { return kNodeGroupP; }
    std::unique_ptr<CGroupB> NewGroup() override;
    std::unique_ptr<CLiftInGroup> NewLiftInGroup() override;
};
