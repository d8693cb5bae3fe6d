#pragma once
#include "GroupUserA.h"
#include "XmlNode.h"

// A console user group (element Group).
class CGroupDisp : public Journal::GroupUserA {
public:
    explicit CGroupDisp(CNodeTreeB* table) : Journal::GroupUserA(table), m_pTable(table) {}

    int GetType() const override { return kNodeGroupDisp; }
    void XMLLoad(const XmlNode& node) override;

    // m_nIdDB of the node is the group's IdDB.
    int32_t m_nNumber = 0;
    std::string m_strComm;
    int32_t m_nFlags = 0;
    CNodeTreeB* m_pTable;
};
