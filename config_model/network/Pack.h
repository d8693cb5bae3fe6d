#pragma once
#include "Mes.h"

#include <cstddef>
#include <cstdint>

// CRC-8, polynomial 0x43, initial 0, not reflected, no final XOR.
uint8_t Crc8(const uint8_t* data, size_t n);

// One frame of the dispatch network: a header byte, then items of a length byte
// (symbols + 1) and the packet's symbols. A plain value of fixed size.
class CPack {
public:
    static constexpr int kMaxBuilt = 60;     // bytes of a frame the system builds
    static constexpr int kMaxReceived = 63;  // bytes kept of a received one

    CPack() { Clear(); }
    CPack(const CPack& other) { Assign(other); }
    CPack& operator=(const CPack& other)
    {
        if (this != &other) Assign(other);
        return *this;
    }

    void Clear();
    void Reset();
    bool IsEmpty() const { return m_nLen < 2; }
    // False, and no change, when the packet does not fit or could never be a valid item.
    bool AddMes(const CMes& mes);
    // A negative length is taken as 0, a longer string is cut to 63 bytes.
    void SetReceived(int len, const uint8_t* bytes, int kind);
    void ParseHeader();
    bool IsValid() const;
    // Delivers the item at the read position, decoded, when that item is well formed, whatever
    // follows it; a reader that must not use part of a bad frame checks IsValid first.
    bool GetNextMes(CMes& mes);
    void Assign(const CPack& other);

    int m_nPos;
    int m_nLen;
    int m_nMarkers;
    int m_nExtHeader;
    bool m_bExtHeader;
    uint8_t m_Data[64];
    uint8_t m_Markers[63];
    uint8_t m_nKind;
    int m_nSubNet;

private:
    void WriteCheck();
};
