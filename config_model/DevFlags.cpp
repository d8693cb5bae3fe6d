/*
 * Fills and queries the six-flags-per-symbol sets of command-25 and command-26 packets: Fill masks
 * each symbol to six bits, and Test maps a flag number to its symbol and bit.
 */
#include "DevFlags.h"

#include <cstring>

void CDevFlags::Clear()
{
    ClearMain();
    m_nSecondCount = 0;
    std::memset(m_Second, 0, sizeof m_Second);
}

void CDevFlags::ClearMain()
{
    m_nMainCount = 0;
    std::memset(m_Main, 0, sizeof m_Main);
}

void CDevFlags::Fill(const uint8_t* symbols, int n)
{
    Clear();
    int main = n == 6 ? 4 : n == 10 ? 8 : 0;
    if (main == 0 || symbols == nullptr) return;
    for (int i = 0; i < main; ++i) m_Main[i] = symbols[i] & 0x3F;
    m_nMainCount = main;
    for (int i = 0; i < 2; ++i) m_Second[i] = symbols[main + i] & 0x3F;
    m_nSecondCount = 2;
}

static bool FlagIn(const uint8_t* set, int count, int flag)
{
    // Flag 13 is bit 1 of symbol 2; symbols past the count read as clear.
    int sym = flag / 6;
    return sym < count && (set[sym] >> (flag % 6) & 1) != 0;
}

bool CDevFlags::Test(int k) const
{
    switch (k) {
    case 40: return FlagIn(m_Second, m_nSecondCount, 0);
    case 41: return FlagIn(m_Second, m_nSecondCount, 10);
    case 42: return FlagIn(m_Second, m_nSecondCount, 11);
    default: return k >= 0 && k < 288 && FlagIn(m_Main, m_nMainCount, k);
    }
}
