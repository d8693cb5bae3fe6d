/*
 * Builds and decodes packets of six-bit symbols: symbols 0 to 3 hold the source and destination
 * address pairs, 4 an extra symbol and 5 the command. SetSymbols takes received symbols and runs
 * Decode, which picks the body layout by command. Each Make builder resets the packet, writes the
 * head through PutHead, then its body, and leaves the decoded fields unset.
 */
#include "Mes.h"

#include <algorithm>
#include <cstring>

void EncodeAddr(int node, int slot, uint8_t* out)
{
    // Node 171 (0xAB) with slot 5 gives symbols 0x2A, the node's top six bits, and 0x35, its low
    // two bits above the slot's four.
    out[0] = static_cast<uint8_t>((node >> 2) & 0x3F);
    out[1] = static_cast<uint8_t>(((node << 4) & 0x30) | (slot & 0x0F));
}

void DecodeAddr(const uint8_t* in, int& node, int& slot)
{
    node = ((in[0] << 2) & 0xFC) | ((in[1] >> 4) & 3);
    slot = in[1] & 0x0F;
}

CMes::CMes() { Init(); }

void CMes::Init()
{
    m_nCount = 0;
    std::memset(m_Sym, 0, sizeof m_Sym);
    m_nSubNet = 0;
    m_nKind = 255;
    m_nSrcUM = m_nSrcSlot = m_nDstUM = m_nDstSlot = 0;
    m_nSym4 = m_nAddr = m_nCmd = m_nValue = m_nPort = m_nSubCode = 0;
    m_nLongValue = 0;
    m_Flags.Clear();
}

bool CMes::SetSymbols(int n, const uint8_t* symbols)
{
    Init();
    if (n < 0 || n > kMaxSymbols || (n > 0 && symbols == nullptr)) return false;
    std::memcpy(m_Sym, symbols, n);
    m_nCount = n;
    Decode();
    return true;
}

void CMes::Assign(const CMes& other) { *this = other; }

void CMes::Decode()
{
    m_nSym4 = m_nAddr = m_nCmd = m_nValue = m_nPort = m_nSubCode = 0;
    m_nLongValue = 0;
    m_Flags.Clear();

    uint8_t pair[2] = {static_cast<uint8_t>(Sym(0)), static_cast<uint8_t>(Sym(1))};
    DecodeAddr(pair, m_nSrcUM, m_nSrcSlot);
    pair[0] = static_cast<uint8_t>(Sym(2));
    pair[1] = static_cast<uint8_t>(Sym(3));
    DecodeAddr(pair, m_nDstUM, m_nDstSlot);
    m_nSym4 = Sym(4);
    m_nCmd = m_nCount >= 6 ? m_Sym[5] : 0;

    // The device pair carries the port's bit 4 as bit 7 of the address.
    auto devicePair = [this](int at, bool portBit) {
        uint8_t p[2] = {static_cast<uint8_t>(Sym(at)), static_cast<uint8_t>(Sym(at + 1))};
        DecodeAddr(p, m_nAddr, m_nPort);
        // An address of 0x85 with port 3 becomes address 5, port 19.
        if (portBit && (m_nAddr & 0x80) != 0) {
            m_nAddr &= 0x7F;
            m_nPort += 16;
        }
    };

    switch (m_nCmd) {
    case 46:
    case 14:
        devicePair(11, true);
        break;
    case 31:
        if (m_nCount >= 7) m_nSubCode = m_Sym[6];
        if (m_nSubCode == 1) {
            uint32_t v = 0;
            int last = std::min(m_nCount, 7 + 6);
            // Reads up to six symbols after the sub-code, first symbol lowest, six bits each. The
            // sixth shift is 30, so that symbol adds only its low two bits.
            for (int i = 7; i < last; ++i) v |= static_cast<uint32_t>(m_Sym[i] & 0x3F) << (6 * (i - 7));
            m_nLongValue = v;
        }
        break;
    case 29:
    case 30:
    case 61:
    case 62:
        // These commands carry value, address and port in single symbols.
        m_nValue = Sym(6);
        m_nAddr = Sym(7);
        m_nPort = Sym(8) & 0x1F;
        break;
    default:
        if (m_nCount < 8) break;
        devicePair(6, m_nCmd == 26 || m_nCmd == 58);
        if ((m_nCmd == 25 || m_nCmd == 26) && m_nCount >= 9) {
            m_Flags.Fill(m_Sym + 8, m_nCount - 8);
            // Flags 41 and 42 are second-set flags 10 and 11; either one empties the main set of a
            // command-25 packet.
            if (m_nCmd == 25 && (m_Flags.Test(41) || m_Flags.Test(42))) m_Flags.ClearMain();
        }
        break;
    }
}

void CMes::PutHead(int dstUM, int dstSlot, int srcUM, int srcSlot, int cmd)
{
    Init();
    EncodeAddr(srcUM, srcSlot, m_Sym);
    EncodeAddr(dstUM, dstSlot, m_Sym + 2);
    m_Sym[4] = 0;
    m_Sym[5] = static_cast<uint8_t>(cmd & 0x3F);
}

void CMes::PutSymbols(int at, const uint8_t* data, int n)
{
    for (int i = 0; i < n; ++i) m_Sym[at + i] = data[i] & 0x3F;
}

bool CMes::MakeData(int dstUM, int dstSlot, int srcUM, int srcSlot, int port, const uint8_t* data, int n)
{
    Init();
    // Head, port symbol and data must fit in 63 symbols, so n is at most 56.
    if (n < 0 || n + 7 > kMaxSymbols || (n > 0 && data == nullptr)) return false;
    PutHead(dstUM, dstSlot, srcUM, srcSlot, 46);
    m_Sym[6] = static_cast<uint8_t>(port & 0x3F);
    PutSymbols(7, data, n);
    m_nCount = n + 7;
    return true;
}

bool CMes::MakeDevCommand(int dstUM, int dstSlot, int srcUM, int srcSlot, int addr, int cmd, int port,
                          const uint8_t* data, int n, int tail)
{
    Init();
    if (data == nullptr) n = 0;
    bool withTail = tail >= 0 && tail <= 255;
    // Without a tail n may be up to 54; with one it may be up to 53, which keeps room for the
    // tail's two symbols.
    if (n < 0 || 8 + n >= kMaxSymbols || 8 + n + (withTail ? 2 : 0) > kMaxSymbols) return false;
    PutHead(dstUM, dstSlot, srcUM, srcSlot, cmd);
    EncodeAddr(addr, port, m_Sym + 6);
    // Bit 0x20 of symbol 6 is bit 7 of the encoded address, which Decode reads back as the port's
    // bit 4; EncodeAddr kept only the port's low four bits.
    if (port > 15) m_Sym[6] |= 0x20;
    PutSymbols(8, data, n);
    m_nCount = 8 + n;
    if (withTail) {
        EncodeAddr(tail, 0, m_Sym + m_nCount);
        m_nCount += 2;
    }
    return true;
}

bool CMes::MakeCommand(int dstUM, int dstSlot, int srcUM, int srcSlot, int cmd, const uint8_t* data, int n)
{
    Init();
    if (n < 0 || n + 6 > kMaxSymbols || (n > 0 && data == nullptr)) return false;
    PutHead(dstUM, dstSlot, srcUM, srcSlot, cmd);
    PutSymbols(6, data, n);
    m_nCount = n + 6;
    return true;
}

bool CMes::MakeShort(int dstUM, int dstSlot, int srcUM, int srcSlot, int cmd, int value)
{
    PutHead(dstUM, dstSlot, srcUM, srcSlot, cmd);
    m_Sym[6] = static_cast<uint8_t>(value & 0x3F);
    m_nCount = 7;
    return true;
}

uint8_t CMes::GetData(int i) const
{
    // Index 0 is symbol 6; an out-of-range index, or any index on a packet no longer than the
    // head, gives 0.
    if (i < 0 || i >= m_nCount - 6) return 0;
    return m_Sym[6 + i];
}

bool CMes::IsLast() const
{
    if ((m_nCmd != 26 && m_nCmd != 30) || m_nCount < 1) return true;
    return (m_Sym[m_nCount - 1] & 0x20) == 0;
}

// Four symbols, low bits first, give three bytes.
static void UnpackGroup(int s0, int s1, int s2, int s3, uint8_t out[3])
{
    out[0] = static_cast<uint8_t>((s0 & 0x3F) | ((s1 & 0x03) << 6));
    out[1] = static_cast<uint8_t>(((s1 & 0x3C) >> 2) | ((s2 & 0x0F) << 4));
    out[2] = static_cast<uint8_t>(((s2 & 0x30) >> 4) | ((s3 & 0x3F) << 2));
}

int CMes::Unpack(uint8_t* buffer, int size) const
{
    if (buffer == nullptr || size <= 0) return 0;
    std::memset(buffer, 0, size);
    // The command-26 payload starts one symbol later. With 19 symbols from symbol 11, the groups
    // at 11 and 15 give six bytes.
    int start = m_nCmd == 26 ? 12 : 11;
    int written = 0;
    for (int s = start; s < m_nCount && written < size; s += 4) {
        uint8_t group[3];
        UnpackGroup(Sym(s), Sym(s + 1), Sym(s + 2), Sym(s + 3), group);
        for (int b = 0; b < 3 && written < size; ++b) buffer[written++] = group[b];
    }
    return written;
}

bool CMes::GetParam(int& addr, int& val, bool& isWord) const
{
    addr = 0;
    val = 0;
    isWord = true;
    if (m_nCount < 12) return false;
    uint8_t b[3];
    UnpackGroup(m_Sym[8], m_Sym[9], m_Sym[10], m_Sym[11], b);
    // With the top bit clear, a 7-bit address and a 16-bit little-endian value; with it set, a
    // 13-bit address and a byte value, with isWord false.
    if ((b[0] & 0x80) == 0) {
        addr = b[0] & 0x7F;
        val = b[1] | (b[2] << 8);
    } else {
        addr = (b[0] & 0x7F) | ((b[1] & 0x3F) << 7);
        val = b[2];
        isWord = false;
    }
    return true;
}

bool CMes::GetParam10(int& addr, int& val) const
{
    addr = 0;
    val = 0;
    if (m_nCmd != 10) return false;
    int s7 = Sym(7), s8 = Sym(8), s9 = Sym(9);
    addr = Sym(6) & 0x3F;
    // Value bits 0-3 come from symbol 8 bits 2-5, bits 4-7 from symbol 9 bits 2-5, bits 8-13 from
    // symbol 7, and bits 14-15 from symbol 8's low two bits.
    val = ((s8 >> 2) & 0x0F) | (((s9 >> 2) & 0x0F) << 4) | ((s7 & 0x3F) << 8) | ((s8 & 0x03) << 14);
    return true;
}
