#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

// One console key (element Key).
class CKeyB : public CNodeTreeB {
public:
    explicit CKeyB(CNodeTreeB* table) : CNodeTreeB(table) {}
    int GetType() const override { return kNodeKey; }
    void XMLLoad(const XmlNode& node) override;

    int32_t m_nLevel = 0;
    int32_t m_nPrefix = 0;
    int32_t m_nNumber = 0;
    std::string m_strOwner;  // kept exactly as written
    std::string m_strComm;   // kept exactly as written
};
