#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

// The console user groups (element TabGroupDisp), in document order.
class CGroupDispTab : public CNodeTreeB {
public:
    explicit CGroupDispTab(CNodeTreeB* root) : CNodeTreeB(root) {}

    int GetType() const override { return kNodeGroupDispTab; }
    void XMLLoad(const XmlNode& node) override;
};
