#pragma once
// One received byte string through the whole read path (SetReceived, IsValid, GetNextMes,
// Decode, Unpack, the parameter readers), checked against a separate reading of the wire
// layout. Shared by the bounded random test and the libFuzzer target.
#include "Pack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace frame_property {

using Items = std::vector<std::vector<uint8_t>>;

// The layout read plainly: cut to 63, header byte, optional extended header, markers out,
// then items of length 6 to 59. `items` gets the well-formed items up to the first bad one;
// the result tells whether they end exactly at the end (the frame is valid).
inline bool ReferenceItems(const uint8_t* data, size_t size, Items& items)
{
    std::vector<uint8_t> b(data, data + std::min<size_t>(size, 63));
    size_t pos = 1;
    if (b.size() >= 2 && (b[1] & 0xC0) == 0x80) pos = 2;
    std::vector<uint8_t> body;
    for (size_t i = pos; i < b.size(); ++i)
        if ((b[i] & 0xC0) != 0x40) body.push_back(b[i]);
    items.clear();
    if (b.empty()) return false;  // not even a header byte
    size_t p = 0;
    while (p < body.size()) {
        size_t len = body[p];
        if (len < 6 || len > 59 || p + len > body.size()) return false;
        items.emplace_back(body.begin() + p + 1, body.begin() + p + len);
        p += len;
    }
    return true;
}

// Empty when the read path behaves; otherwise what went wrong.
inline std::string Check(const uint8_t* data, size_t size)
{
    CPack pack;
    pack.SetReceived(static_cast<int>(size), data, 255);
    pack.m_nSubNet = 9;
    Items expected;
    bool valid = ReferenceItems(data, size, expected);
    if (pack.IsValid() != valid) return valid ? "a valid frame was refused" : "an invalid frame was accepted";

    Items got;
    CMes mes;
    while (pack.GetNextMes(mes)) {
        if (mes.m_nCount < 5 || mes.m_nCount > 58) return "a packet outside 5 to 58 symbols";
        if (mes.m_nSubNet != 9 || mes.m_nKind != 255) return "a packet without its frame's subnet and kind";
        if (mes.m_nPort < 0 || mes.m_nPort > 31 || mes.m_nAddr < 0 || mes.m_nAddr > 255)
            return "a decoded device pair out of range";
        got.emplace_back(mes.m_Sym, mes.m_Sym + mes.m_nCount);

        uint8_t buf[48];
        int want = static_cast<int>(size % 49);
        int n = mes.Unpack(buf, want);
        if (n < 0 || n > want) return "Unpack wrote beyond its buffer";
        int addr, val;
        bool word;
        if (mes.GetParam(addr, val, word) && (val < 0 || val > 0xFFFF || addr < 0 || addr > 0x1FFF))
            return "a parameter out of range";
        if (mes.GetParam10(addr, val) && (val < 0 || val > 0xFFFF)) return "a command-10 value out of range";
        for (int k = -1; k <= 290; ++k) (void)mes.m_Flags.Test(k);
        (void)mes.IsLast();
    }
    if (got != expected) return "the packets differ from the frame's well-formed items";
    return {};
}

}  // namespace frame_property
