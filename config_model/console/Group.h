#pragma once
#include "GroupB.h"

// A display group of the program's geography.
class CGroup : public CGroupB {
public:
    CGroup(CNodeTreeB* parent, CPunctB* punct) : CGroupB(parent, punct) {}

    std::unique_ptr<CGroupB> NewGroup() override;
};
