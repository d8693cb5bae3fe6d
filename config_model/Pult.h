#pragma once
#include "UmTab.h"

#include <string>

class CDisp;

// A subnet of the dispatch network.
class CPult {
public:
    explicit CPult(int number = 0);
    ~CPult();
    CPult(const CPult&) = delete;
    CPult& operator=(const CPult&) = delete;

    int TabKey() const { return m_nNumber; }

    // The computer's own link in this subnet: the source pair of every packet sent.
    int m_nOwnUM = 0;
    int m_nOwnSlot = 0;
    CUmTab m_UmTab;
    std::string m_strName;
    int m_nNumber = 0;
    CDisp* m_pDisp = nullptr;
    bool m_bDefault = false;
};
