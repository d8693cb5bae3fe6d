#pragma once
#include "ConfigValues.h"
#include "Guid.h"
#include "NodeTreeB.h"

class CLiftB;

// A group's reference to a lift of its place, by GUID (element LIFT inside GROUP).
class CLiftInGroup : public CNodeTreeB {
public:
    explicit CLiftInGroup(CNodeTreeB* group) : CNodeTreeB(group) {}

    int GetType() const override { return kNodeLiftInGroup; }
    void XMLLoad(const XmlNode& node) override;

    Guid m_guid;
    ConfigPoint m_point;
    CLiftB* m_pLift = nullptr;  // the lift of the same place, when resolved; not owned
};
