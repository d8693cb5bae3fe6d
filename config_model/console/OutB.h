/*
 * An output read from an Out element. The constructor's number is only a start value that the
 * Number attribute can replace, and CTabOutB keys the output by it.
 */
#pragma once
#include "NodeTreeB.h"
#include "XmlNode.h"

// One output of a lift (element Out).
class COutB : public CNodeTreeB {
public:
    COutB(int32_t number, CNodeTreeB* table) : CNodeTreeB(table), m_nNumber(number) {}
    int GetType() const override { return kNodeOut; }
    void XMLLoad(const XmlNode& node) override;

    int32_t m_nNumber;
    std::string m_strShortOn;
    std::string m_strLongOn;
    std::string m_strShortOff;
    std::string m_strLongOff;
    int32_t m_nDisabl = 0;
    int32_t m_nInsLog = 0;
};
