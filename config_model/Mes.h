#pragma once
#include "DevFlags.h"

#include <cstdint>

// Address pairs: an 8-bit node (or a 7-bit device address with the port's bit 4 as bit 7)
// and a 4-bit slot (or the port's low four bits), written as two six-bit symbols.
void EncodeAddr(int node, int slot, uint8_t* out);
void DecodeAddr(const uint8_t* in, int& node, int& slot);

// One packet of a frame: six-bit symbols and the fields decoded from them. A plain value,
// fixed size, copied freely; the same record serves for built and for received packets.
class CMes {
public:
    static constexpr int kMaxSymbols = 63;

    CMes();

    void Init();
    // Takes n received symbols and decodes them; false (and an empty packet) when n > 63.
    bool SetSymbols(int n, const uint8_t* symbols);
    void Decode();
    void Assign(const CMes& other);

    // Builders: every written symbol is masked to six bits. Each resets the packet first and
    // returns false, leaving it empty, when the packet would not fit its 63 symbols.
    bool MakeData(int dstUM, int dstSlot, int srcUM, int srcSlot, int port, const uint8_t* data, int n);
    // A tail of 0 to 255 appends the pair (tail, 0); -1 adds none. No data when data is null.
    bool MakeDevCommand(int dstUM, int dstSlot, int srcUM, int srcSlot, int addr, int cmd, int port,
                        const uint8_t* data, int n, int tail);
    bool MakeCommand(int dstUM, int dstSlot, int srcUM, int srcSlot, int cmd, const uint8_t* data, int n);
    bool MakeShort(int dstUM, int dstSlot, int srcUM, int srcSlot, int cmd, int value);

    // Symbols after the six-symbol head.
    int GetDataLen() const { return m_nCount - 6; }
    uint8_t GetData(int i) const;
    // Commands 26 and 30 announce a following packet of the same answer with bit 0x20 of
    // their last symbol.
    bool IsLast() const;
    // Unpacks four symbols into three bytes from symbol 11 (12 for command 26) to the end;
    // the whole buffer is zeroed first. Returns the number of bytes written.
    int Unpack(uint8_t* buffer, int size) const;
    bool GetParam(int& addr, int& val, bool& isWord) const;
    bool GetParam10(int& addr, int& val) const;

    int m_nCount;
    uint8_t m_Sym[64];
    int m_nSubNet;
    int m_nKind;
    int m_nSrcUM, m_nSrcSlot;
    int m_nDstUM, m_nDstSlot;
    int m_nSym4;
    int m_nAddr;
    int m_nCmd;
    int m_nValue;
    int m_nPort;
    int m_nSubCode;
    uint32_t m_nLongValue;
    CDevFlags m_Flags;

private:
    // Symbol i, 0 at or beyond the count.
    int Sym(int i) const { return i >= 0 && i < m_nCount ? m_Sym[i] : 0; }
    void PutHead(int dstUM, int dstSlot, int srcUM, int srcSlot, int cmd);
    void PutSymbols(int at, const uint8_t* data, int n);
};
