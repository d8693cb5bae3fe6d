#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

// The console users (element TabUserDisp), sorted so that a user comes after its source.
class CUserDispTab : public CNodeTreeB {
public:
    explicit CUserDispTab(CNodeTreeB* root) : CNodeTreeB(root) {}

    int GetType() const override { return kNodeUserDispTab; }
    void XMLLoad(const XmlNode& node) override;

    XmlNode m_element;
};
