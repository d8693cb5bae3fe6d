/*
 * A lift signal state read from a State element. The constructor's number is only a start value
 * that the Number attribute can replace, and CTabStateB files the state under it.
 */
#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

// The state of one lift signal (element State).
class CStateB : public CNodeTreeB {
public:
    CStateB(int32_t number, CNodeTreeB* table) : CNodeTreeB(table), m_nNumber(number) {}
    int GetType() const override { return kNodeState; }
    void XMLLoad(const XmlNode& node) override;

    int32_t m_nNumber;
    std::string m_strShortName;
    std::string m_strMesForLog;
    int32_t m_nInsLog = 0;
    int32_t m_nPulsar = 1;
    int32_t m_nGroupSost = 11;
    int32_t m_nDisabl = 0;
};
