#pragma once
#include <cstdint>

// The flag set of command-25 and command-26 packets: a main set of up to 48 symbols
// (flags 0 to 287, six per symbol) and a second set of 2 symbols (flags 0 to 11).
class CDevFlags {
public:
    CDevFlags() { Clear(); }

    void Clear();
    // n = 6: main 4 symbols and second 2; n = 10: main 8 and second 2; any other n: empty.
    void Fill(const uint8_t* symbols, int n);
    // 40, 41, 42: second-set flags 0, 10, 11; 0 to 287: main-set flag k; else false.
    bool Test(int k) const;
    void ClearMain();

    int m_nMainCount;
    uint8_t m_Main[48];
    int m_nSecondCount;
    uint8_t m_Second[2];
};
