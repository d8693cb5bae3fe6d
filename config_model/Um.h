/*
 * Declares a subnet node that owns its slots through a slot table and points back, without owning
 * it, to its subnet.
 */
#pragma once
#include "SlotTab.h"

#include <string>

class CPult;

// A node of a subnet.
class CUm {
public:
    explicit CUm(int number = 0);
    ~CUm();
    CUm(const CUm&) = delete;
    CUm& operator=(const CUm&) = delete;

    int TabKey() const { return m_nNumber; }

    bool m_bNoAdmin = false;
    int m_nNumber = 0;
    std::string m_strNote;
    CPult* m_pPult = nullptr;
    CSlotTab m_SlotTab;
};
