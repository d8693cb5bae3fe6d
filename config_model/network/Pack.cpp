/*
 * Builds, receives and reads dispatch-network frames held in a fixed 64-byte buffer. A built frame
 * starts as the header byte alone and grows through AddMes. A received frame is copied in by
 * SetReceived and normalised by ParseHeader, which strips the optional extended header and the
 * marker bytes so that only items remain from m_Pos on. IsValid checks the whole item chain, while
 * GetNextMes walks it one item at a time. Every change rewrites a 7-bit check byte just past the
 * data.
 */
#include "Pack.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
constexpr std::array<uint8_t, 256> MakeCrcTable()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        // Each table entry is the register after one byte has been shifted through all eight
        // steps, so Crc8 needs only one lookup per data byte.
        for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x43 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kCrcTable = MakeCrcTable();

constexpr int kMinItem = 6;   // length byte of a 5-symbol packet
constexpr int kMaxItem = 59;  // length byte of a 58-symbol packet
}  // namespace

uint8_t Crc8(const uint8_t* data, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = kCrcTable[crc ^ data[i]];
    return crc;
}

void CPack::WriteCheck() { m_Data[m_nLen] = Crc8(m_Data, m_nLen) & 0x7F; }

void CPack::Clear()
{
    std::memset(m_Data, 0, sizeof m_Data);
    std::memset(m_Markers, 0, sizeof m_Markers);
    Reset();
}

void CPack::Reset()
{
    m_nPos = 0;
    m_nLen = 1;
    m_nMarkers = 0;
    m_nExtHeader = 0;
    m_bExtHeader = false;
    m_nKind = 255;
    m_nSubNet = 0;
    WriteCheck();
}

bool CPack::AddMes(const CMes& mes)
{
    // A packet needs at least 5 symbols, and m_nLen plus its symbols must not exceed 59. From an
    // empty frame of length 1, 58 symbols fit and the frame grows to 60 bytes.
    if (mes.m_nCount < kMinItem - 1 || m_nLen + mes.m_nCount > kMaxBuilt - 1) return false;
    m_Data[m_nLen] = static_cast<uint8_t>(mes.m_nCount + 1);
    // Symbols are masked to 6 bits and length bytes are at most 59, so item bytes never carry the
    // top-bit patterns that ParseHeader reads as an extended header (10) or a marker (01).
    for (int i = 0; i < mes.m_nCount; ++i) m_Data[m_nLen + 1 + i] = mes.m_Sym[i] & 0x3F;
    m_nLen += mes.m_nCount + 1;
    WriteCheck();
    return true;
}

void CPack::SetReceived(int len, const uint8_t* bytes, int kind)
{
    if (bytes == nullptr || len < 0) len = 0;
    len = std::min(len, kMaxReceived);
    m_nKind = static_cast<uint8_t>(kind);
    m_nLen = len;
    m_nPos = 0;
    m_nMarkers = 0;
    m_nExtHeader = 0;
    m_bExtHeader = false;
    m_nSubNet = 0;
    std::memset(m_Data, 0, sizeof m_Data);
    if (len > 0) std::memcpy(m_Data, bytes, len);
    WriteCheck();
    ParseHeader();
}

void CPack::ParseHeader()
{
    m_nPos = 1;
    m_nMarkers = 0;
    m_nExtHeader = 0;
    m_bExtHeader = false;
    if (m_nLen >= 2 && (m_Data[1] & 0xC0) == 0x80) {
        m_nExtHeader = m_Data[1] & 0x3F;
        m_bExtHeader = true;
        m_nPos = 2;
    }
    int out = m_nPos;
    // Marker bytes are pulled out and the remaining bytes are compacted in place. For example, a
    // frame of header, 0x41, 6, ... records marker 1, moves the 6 to index 1 and shortens the
    // frame by one byte.
    for (int i = m_nPos; i < m_nLen; ++i) {
        if ((m_Data[i] & 0xC0) == 0x40)
            m_Markers[m_nMarkers++] = m_Data[i] & 0x3F;
        else
            m_Data[out++] = m_Data[i];
    }
    if (out < m_nLen) {
        std::memset(m_Data + out, 0, m_nLen - out);
        m_nLen = out;
    }
    WriteCheck();
}

bool CPack::IsValid() const
{
    int p = m_nPos;
    while (p < m_nLen) {
        int b = m_Data[p];
        if (b < kMinItem || b > kMaxItem || p + b > m_nLen) return false;
        p += b;
    }
    return p == m_nLen;
}

bool CPack::GetNextMes(CMes& mes)
{
    mes.Init();
    if (m_nPos >= m_nLen) return false;
    int b = m_Data[m_nPos];
    if (b < kMinItem || b > kMaxItem || m_nPos + b > m_nLen) return false;
    mes.SetSymbols(b - 1, m_Data + m_nPos + 1);
    mes.m_nKind = m_nKind;
    mes.m_nSubNet = m_nSubNet;
    m_nPos += b;
    return true;
}

void CPack::Assign(const CPack& other)
{
    m_nPos = 0;
    m_nLen = other.m_nLen;
    m_nMarkers = other.m_nMarkers;
    std::memcpy(m_Markers, other.m_Markers, sizeof m_Markers);
    m_nExtHeader = other.m_nExtHeader;
    m_bExtHeader = other.m_bExtHeader;
    m_nKind = other.m_nKind;
    m_nSubNet = other.m_nSubNet;
    std::memset(m_Data, 0, sizeof m_Data);
    std::memcpy(m_Data, other.m_Data, kMaxReceived);
}
