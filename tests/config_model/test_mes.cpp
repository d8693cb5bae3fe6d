// Packets: address pairs, the builders, decoding by command, flag sets, unpacking and the
// two parameter forms. Every expected symbol is written out by hand from the wire layout.
#include "Mes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Symbols(const CMes& m) { return Bytes(m.m_Sym, m.m_Sym + m.m_nCount); }

CMes Received(const Bytes& symbols)
{
    CMes m;
    EXPECT_TRUE(m.SetSymbols(static_cast<int>(symbols.size()), symbols.data()));
    return m;
}

// A received packet: head from (0,0) to (0,0), the command, then the given symbols from 6.
CMes Command(int cmd, Bytes tail)
{
    Bytes s = {0, 0, 0, 0, 0, static_cast<uint8_t>(cmd)};
    s.insert(s.end(), tail.begin(), tail.end());
    return Received(s);
}
}  // namespace

TEST(Addr, PairsEncodeAndDecodeBothWays)
{
    struct Case {
        int node, slot;
        uint8_t s0, s1;
    } cases[] = {
        {0, 0, 0x00, 0x00}, {255, 15, 0x3F, 0x3F}, {1, 2, 0x00, 0x12}, {5, 3, 0x01, 0x13}, {130, 7, 0x20, 0x27},
    };
    for (const auto& c : cases) {
        uint8_t out[2];
        EncodeAddr(c.node, c.slot, out);
        EXPECT_EQ(out[0], c.s0) << c.node << ":" << c.slot;
        EXPECT_EQ(out[1], c.s1) << c.node << ":" << c.slot;
        int node = -1, slot = -1;
        DecodeAddr(out, node, slot);
        EXPECT_EQ(node, c.node);
        EXPECT_EQ(slot, c.slot);
    }
}

TEST(MesBuild, EachBuilderWritesItsLayout)
{
    const uint8_t req[] = {4, 1, 0, 0};
    const uint8_t arg[] = {10, 0, 0, 0};
    CMes m;

    ASSERT_TRUE(m.MakeData(5, 3, 255, 15, 1, req, 4));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 46, 0x01, 4, 1, 0, 0}));

    // Port 17: bit 4 of the port is the 0x20 of symbol 6, its low bits the slot position.
    ASSERT_TRUE(m.MakeDevCommand(5, 3, 255, 15, 10, 58, 17, req, 4, -1));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x22, 0x21, 4, 1, 0, 0}));

    ASSERT_TRUE(m.MakeDevCommand(5, 3, 255, 15, 10, 58, 15, req, 4, 200));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x02, 0x2F, 4, 1, 0, 0, 0x32, 0x00}));

    ASSERT_TRUE(m.MakeDevCommand(5, 3, 255, 15, 10, 58, 0, nullptr, 0, -1));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x02, 0x20}));

    ASSERT_TRUE(m.MakeCommand(5, 3, 255, 15, 42, arg, 4));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 42, 10, 0, 0, 0}));

    ASSERT_TRUE(m.MakeShort(5, 3, 255, 15, 40, 0));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 40, 0}));
}

TEST(MesBuild, EverySymbolIsSixBits)
{
    // Address 127 with port 31: the port bit is ORed into 0x1F, giving 0x3F, never 0x40.
    const uint8_t wide[] = {0x7F, 0xC1};
    CMes m;
    ASSERT_TRUE(m.MakeDevCommand(5, 3, 255, 15, 127, 0x5A, 31, wide, 2, -1));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 0x1A, 0x3F, 0x3F, 0x3F, 0x01}));
    ASSERT_TRUE(m.MakeShort(5, 3, 255, 15, 40, 0x47));
    EXPECT_EQ(m.m_Sym[6], 0x07);
    ASSERT_TRUE(m.MakeData(5, 3, 255, 15, 0x41, wide, 2));
    EXPECT_EQ(Symbols(m), (Bytes{0x3F, 0x3F, 0x01, 0x13, 0x00, 46, 0x01, 0x3F, 0x01}));
}

TEST(MesBuild, DataBeyondTheRecordFailsAndBuildsNothing)
{
    uint8_t data[64] = {};
    struct Case {
        const char* what;
        int n, tail;
        bool ok;
    } devCases[] = {
        {"54 data", 54, -1, true}, {"55 data", 55, -1, false}, {"53 data and tail", 53, 0, true},
        {"54 data and tail", 54, 255, false}, {"negative", -1, -1, false},
    };
    for (const auto& c : devCases) {
        CMes m;
        EXPECT_EQ(m.MakeDevCommand(5, 3, 255, 15, 10, 58, 17, data, c.n, c.tail), c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(m.m_nCount, 8 + c.n + (c.tail >= 0 ? 2 : 0)) << c.what;
        else
            EXPECT_EQ(m.m_nCount, 0) << c.what;
    }
    CMes m;
    EXPECT_TRUE(m.MakeData(5, 3, 255, 15, 1, data, 56));
    EXPECT_EQ(m.m_nCount, 63);
    EXPECT_FALSE(m.MakeData(5, 3, 255, 15, 1, data, 57));
    EXPECT_EQ(m.m_nCount, 0);
    EXPECT_TRUE(m.MakeCommand(5, 3, 255, 15, 42, data, 57));
    EXPECT_EQ(m.m_nCount, 63);
    EXPECT_FALSE(m.MakeCommand(5, 3, 255, 15, 42, data, 58));
    EXPECT_EQ(m.m_nCount, 0);
    EXPECT_FALSE(m.MakeCommand(5, 3, 255, 15, 42, nullptr, 3));
}

TEST(MesDecode, HeadFieldsAndShortPackets)
{
    CMes m = Received({0x3F, 0x3F, 0x01, 0x13, 0x07, 24});
    EXPECT_EQ(m.m_nSrcUM, 255);
    EXPECT_EQ(m.m_nSrcSlot, 15);
    EXPECT_EQ(m.m_nDstUM, 5);
    EXPECT_EQ(m.m_nDstSlot, 3);
    EXPECT_EQ(m.m_nSym4, 7);
    EXPECT_EQ(m.m_nCmd, 24);
    EXPECT_EQ(m.m_nKind, 255);

    m = Received({0x3F, 0x3F, 0x01, 0x13, 0x07});
    EXPECT_EQ(m.m_nCmd, 0);
    EXPECT_EQ(m.m_nSym4, 7);

    EXPECT_FALSE(m.SetSymbols(64, m.m_Sym));
    EXPECT_EQ(m.m_nCount, 0);
}

TEST(MesDecode, DevicePairAndPortBitByCommand)
{
    struct Case {
        int cmd;
        Bytes from6;
        int addr, port;
    } cases[] = {
        {26, {0x22, 0x21}, 10, 17},    // bit 7 of the address moves into the port
        {58, {0x22, 0x21}, 10, 17},
        {24, {0x22, 0x21}, 138, 1},    // stays in the address
        {26, {0x02, 0x2F}, 10, 15},
        {24, {0x22}, 0, 0},            // fewer than 8 symbols: no pair
        {46, {1, 0, 0, 0, 0, 0x22, 0x21}, 10, 17},  // pair from symbols 11-12
        {14, {1, 0, 0, 0, 0, 0x02, 0x20}, 10, 0},
    };
    for (const auto& c : cases) {
        CMes m = Command(c.cmd, c.from6);
        EXPECT_EQ(m.m_nAddr, c.addr) << "command " << c.cmd;
        EXPECT_EQ(m.m_nPort, c.port) << "command " << c.cmd;
    }
}

TEST(MesDecode, ValueCommands)
{
    for (int cmd : {29, 30, 61, 62}) {
        CMes m = Command(cmd, {5, 9, 0x3F});
        EXPECT_EQ(m.m_nValue, 5);
        EXPECT_EQ(m.m_nAddr, 9);
        EXPECT_EQ(m.m_nPort, 0x1F);
        m = Command(cmd, {5});
        EXPECT_EQ(m.m_nValue, 5);
        EXPECT_EQ(m.m_nAddr, 0);
        EXPECT_EQ(m.m_nPort, 0);
    }
}

TEST(MesDecode, VoiceLinkLongValue)
{
    EXPECT_EQ(Command(31, {1, 2}).m_nLongValue, 2u);
    EXPECT_EQ(Command(31, {1, 2}).m_nSubCode, 1);
    EXPECT_EQ(Command(31, {2, 2}).m_nLongValue, 0u);
    EXPECT_EQ(Command(31, {2, 2}).m_nSubCode, 2);
    EXPECT_EQ(Command(31, {1, 0x3F, 0x3F, 0x3F}).m_nLongValue, 0x3FFFFu);
    // The sixth symbol gives bits 30 and 31 only; the seventh is not read.
    EXPECT_EQ(Command(31, {1, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}).m_nLongValue, 0xFFFFFFFFu);
    EXPECT_EQ(Command(31, {1, 0, 0, 0, 0, 0, 0x02}).m_nLongValue, 0x80000000u);
    EXPECT_EQ(Command(31, {}).m_nSubCode, 0);
}

TEST(MesDecode, FlagSets)
{
    // Command 26, 14 symbols: main set 4 symbols, second set 2.
    CMes m = Command(26, {0x02, 0x21, 0x01, 0x00, 0x00, 0x20, 0x01, 0x30});
    EXPECT_TRUE(m.m_Flags.Test(0));
    EXPECT_FALSE(m.m_Flags.Test(1));
    EXPECT_TRUE(m.m_Flags.Test(23));  // bit 5 of symbol 3
    EXPECT_FALSE(m.m_Flags.Test(24)); // beyond the 4 main symbols
    EXPECT_TRUE(m.m_Flags.Test(40));  // second set flag 0
    EXPECT_TRUE(m.m_Flags.Test(41));  // second set flag 10
    EXPECT_TRUE(m.m_Flags.Test(42));  // second set flag 11
    EXPECT_FALSE(m.m_Flags.Test(288));
    EXPECT_FALSE(m.m_Flags.Test(-1));

    // Command 25 with flag 10 or 11 of the second set carries an empty main set.
    for (uint8_t second1 : {0x10, 0x20}) {
        m = Command(25, {0x02, 0x21, 0x3F, 0x3F, 0x3F, 0x3F, 0x00, second1});
        EXPECT_FALSE(m.m_Flags.Test(0));
        EXPECT_EQ(m.m_Flags.m_nMainCount, 0);
        EXPECT_TRUE(m.m_Flags.Test(second1 == 0x10 ? 41 : 42));
    }
    m = Command(25, {0x02, 0x21, 0x3F, 0x3F, 0x3F, 0x3F, 0x01, 0x00});
    EXPECT_TRUE(m.m_Flags.Test(0));
    EXPECT_TRUE(m.m_Flags.Test(40));

    // 18 symbols: main set of 8.
    m = Command(26, {0x02, 0x21, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0});
    EXPECT_TRUE(m.m_Flags.Test(47));
    // 15 symbols carry no flags at all.
    m = Command(26, {0x02, 0x21, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F});
    EXPECT_FALSE(m.m_Flags.Test(0));
    EXPECT_FALSE(m.m_Flags.Test(40));

    CMes copy;
    copy.Assign(Command(26, {0x02, 0x21, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(copy.m_Flags.Test(0));
}

TEST(MesRead, DataAndLastPacket)
{
    CMes m = Command(26, {0x02, 0x21, 0x20});
    EXPECT_EQ(m.GetDataLen(), 3);
    EXPECT_EQ(m.GetData(2), 0x20);
    EXPECT_EQ(m.GetData(3), 0);
    EXPECT_EQ(m.GetData(-1), 0);
    EXPECT_FALSE(m.IsLast());
    EXPECT_TRUE(Command(26, {0x02, 0x21, 0x1F}).IsLast());
    EXPECT_FALSE(Command(30, {0x02, 0x21, 0x3F}).IsLast());
    EXPECT_TRUE(Command(24, {0x02, 0x21, 0x20}).IsLast());
}

TEST(MesRead, Unpack)
{
    uint8_t buf[8];
    // Command 24 unpacks from symbol 11, command 26 from 12.
    CMes m = Command(24, {0, 0, 0, 0, 0, 0x3F, 0x03, 0x00, 0x00});
    EXPECT_EQ(m.Unpack(buf, 8), 3);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0xFF, 0x00, 0x00, 0x00}));

    m = Command(26, {0, 0, 0, 0, 0, 0x3F, 0x3F, 0x03, 0x00, 0x00});
    EXPECT_EQ(m.Unpack(buf, 8), 3);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0x00);

    // A short last group reads zeros; two groups of the image packing 08 10 13 15.
    m = Command(24, {0, 0, 0, 0, 0, 0x08, 0x10, 0x13, 0x15, 0x3F});
    EXPECT_EQ(m.Unpack(buf, 8), 6);
    EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{0x08, 0x34, 0x55, 0x3F, 0x00, 0x00}));

    // The buffer is zeroed whole and writing stops when it is full.
    std::fill(buf, buf + 8, 0xEE);
    EXPECT_EQ(m.Unpack(buf, 2), 2);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0x08, 0x34, 0xEE}));
    std::fill(buf, buf + 8, 0xEE);
    EXPECT_EQ(Command(24, {0, 0, 0, 0, 0}).Unpack(buf, 8), 0);
    EXPECT_EQ(buf[7], 0);
}

TEST(MesRead, ParameterAnswers)
{
    int addr = -1, val = -1;
    bool word = false;
    // Fewer than 12 symbols.
    EXPECT_FALSE(Command(26, {0x00, 0x2F, 0x08, 0x10, 0x13}).GetParam(addr, val, word));
    EXPECT_EQ(addr, 0);
    EXPECT_EQ(val, 0);
    EXPECT_TRUE(word);

    // Word form: bytes 08 34 55.
    EXPECT_TRUE(Command(26, {0x00, 0x2F, 0x08, 0x10, 0x13, 0x15}).GetParam(addr, val, word));
    EXPECT_EQ(addr, 8);
    EXPECT_EQ(val, 0x5534);
    EXPECT_TRUE(word);

    // Byte form: bytes 85 2A C3, a 13-bit address and an 8-bit value.
    EXPECT_TRUE(Command(26, {0x00, 0x2F, 0x05, 0x2A, 0x32, 0x30}).GetParam(addr, val, word));
    EXPECT_EQ(addr, 5 | (0x2A << 7));
    EXPECT_EQ(val, 0xC3);
    EXPECT_FALSE(word);

    // Command 10: value 0xA5C3 from symbols 7 to 9.
    EXPECT_TRUE(Command(10, {0x07, 0x25, 0x0E, 0x30}).GetParam10(addr, val));
    EXPECT_EQ(addr, 7);
    EXPECT_EQ(val, 0xA5C3);
    EXPECT_FALSE(Command(24, {0x07, 0x25, 0x0E, 0x30}).GetParam10(addr, val));
    EXPECT_EQ(addr, 0);
    EXPECT_EQ(val, 0);
}
