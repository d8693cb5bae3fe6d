// Frames: the check value, building, and reading received byte strings (markers, extended
// header, the 63-byte cut, invalid items).
#include "Pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes FrameBytes(const CPack& p) { return Bytes(p.m_Data, p.m_Data + p.m_nLen); }

// Frames are filled in place: a copy of a frame is rewound to its header, as Assign does.
void Receive(CPack& p, const Bytes& bytes) { p.SetReceived(static_cast<int>(bytes.size()), bytes.data(), 255); }

std::vector<Bytes> ReadAll(CPack& p)
{
    std::vector<Bytes> out;
    CMes m;
    while (p.GetNextMes(m)) out.emplace_back(m.m_Sym, m.m_Sym + m.m_nCount);
    return out;
}

// The receive path: a frame that is not valid is dropped whole.
std::vector<Bytes> ReadReceived(CPack& p) { return p.IsValid() ? ReadAll(p) : std::vector<Bytes>{}; }

CMes Packet(int count)
{
    uint8_t sym[63];
    for (int i = 0; i < count; ++i) sym[i] = static_cast<uint8_t>(i & 0x3F);
    CMes m;
    m.SetSymbols(count, sym);
    return m;
}

// Two items: a 5-symbol packet 01 02 03 04 05 and a 6-symbol packet 3F 3F 01 13 00 28.
const Bytes kTwoItems = {0x00, 0x06, 1, 2, 3, 4, 5, 0x07, 0x3F, 0x3F, 0x01, 0x13, 0x00, 0x28};
}  // namespace

TEST(Crc8, CheckValue)
{
    const std::string s = "123456789";
    EXPECT_EQ(Crc8(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0x29);
    EXPECT_EQ(Crc8(nullptr, 0), 0);
}

TEST(PackBuild, ItemsAreLengthPrefixedAfterTheHeader)
{
    CPack p;
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.m_nKind, 255);
    CMes m;
    m.MakeShort(5, 3, 255, 15, 40, 0);
    ASSERT_TRUE(p.AddMes(m));
    m.MakeShort(5, 3, 255, 15, 56, 0);
    ASSERT_TRUE(p.AddMes(m));
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_EQ(FrameBytes(p), (Bytes{0x00, 0x08, 0x3F, 0x3F, 0x01, 0x13, 0x00, 40, 0x00, 0x08, 0x3F, 0x3F, 0x01,
                                    0x13, 0x00, 56, 0x00}));
    // The check byte after the last byte: the CRC's low seven bits.
    EXPECT_EQ(p.m_Data[p.m_nLen], Crc8(p.m_Data, p.m_nLen) & 0x7F);

    p.Reset();
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.m_nLen, 1);
    EXPECT_EQ(p.m_Data[1], Crc8(p.m_Data, 1) & 0x7F);
}

TEST(PackBuild, SizeLimits)
{
    CPack p;
    EXPECT_TRUE(p.AddMes(Packet(58)));  // frame length 60
    EXPECT_EQ(p.m_nLen, 60);
    p.Reset();
    EXPECT_FALSE(p.AddMes(Packet(59)));
    EXPECT_EQ(p.m_nLen, 1);

    // A frame of 50 bytes refuses a packet of 20 symbols and stays as it was.
    ASSERT_TRUE(p.AddMes(Packet(48)));
    ASSERT_EQ(p.m_nLen, 50);
    Bytes before = FrameBytes(p);
    EXPECT_FALSE(p.AddMes(Packet(20)));
    EXPECT_EQ(FrameBytes(p), before);
    EXPECT_TRUE(p.AddMes(Packet(9)));
    EXPECT_EQ(p.m_nLen, 60);

    // A packet that could never be a valid item is refused (a failed builder leaves 0).
    p.Reset();
    EXPECT_FALSE(p.AddMes(Packet(4)));
    EXPECT_FALSE(p.AddMes(CMes()));
    EXPECT_TRUE(p.AddMes(Packet(5)));
}

TEST(PackReceive, HeaderOnlyAndEmpty)
{
    CPack p;
    Receive(p, {0x00});
    EXPECT_TRUE(p.IsValid());
    EXPECT_TRUE(ReadAll(p).empty());

    // A negative length reads as an empty string.
    const uint8_t junk[4] = {0x00, 0x06, 1, 2};
    p.SetReceived(-5, junk, 255);
    EXPECT_EQ(p.m_nLen, 0);
    EXPECT_TRUE(ReadAll(p).empty());
    p.SetReceived(4, nullptr, 255);
    EXPECT_EQ(p.m_nLen, 0);

    // Byte 1 of a one-byte frame is not part of it, whatever the buffer holds there.
    Receive(p, {0x00});
    p.m_Data[1] = 0x85;
    p.ParseHeader();
    EXPECT_FALSE(p.m_bExtHeader);
    EXPECT_EQ(p.m_nPos, 1);
    EXPECT_TRUE(p.IsValid());
}

TEST(PackReceive, ItemsArriveDecodedWithKindAndSubnet)
{
    CPack p;
    Receive(p, kTwoItems);
    p.m_nSubNet = 7;
    ASSERT_TRUE(p.IsValid());
    CMes m;
    ASSERT_TRUE(p.GetNextMes(m));
    EXPECT_EQ(Bytes(m.m_Sym, m.m_Sym + m.m_nCount), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(m.m_nSubNet, 7);
    EXPECT_EQ(m.m_nKind, 255);
    ASSERT_TRUE(p.GetNextMes(m));
    EXPECT_EQ(m.m_nCmd, 40);
    EXPECT_EQ(m.m_nSrcUM, 255);
    EXPECT_EQ(m.m_nDstSlot, 3);
    EXPECT_FALSE(p.GetNextMes(m));
    EXPECT_EQ(m.m_nCount, 0);
}

TEST(PackReceive, ExtendedHeader)
{
    Bytes b = kTwoItems;
    b.insert(b.begin() + 1, 0x85);
    CPack p;
    Receive(p, b);
    EXPECT_TRUE(p.m_bExtHeader);
    EXPECT_EQ(p.m_nExtHeader, 5);
    EXPECT_EQ(p.m_nPos, 2);
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(ReadAll(p).size(), 2u);
}

TEST(PackReceive, MarkersAreRemovedWhereverTheyStand)
{
    // 0x41 inside the first item, 0x7F between the items, 0x40 at the end.
    Bytes b = {0x00, 0x06, 1, 2, 0x41, 3, 4, 5, 0x7F, 0x07, 0x3F, 0x3F, 0x01, 0x13, 0x00, 0x28, 0x40};
    CPack p;
    Receive(p, b);
    EXPECT_EQ(p.m_nMarkers, 3);
    EXPECT_EQ(Bytes(p.m_Markers, p.m_Markers + 3), (Bytes{0x01, 0x3F, 0x00}));
    EXPECT_EQ(FrameBytes(p), kTwoItems);
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(ReadAll(p).size(), 2u);

    // Parsing again changes nothing but the marker list.
    p.ParseHeader();
    EXPECT_EQ(p.m_nMarkers, 0);
    EXPECT_EQ(FrameBytes(p), kTwoItems);
}

TEST(PackReceive, LongStringsAreCutTo63Bytes)
{
    Bytes b(70, 0);
    b[1] = 59;  // one item of 58 symbols: bytes 1 to 59
    b[60] = 6;  // an item that runs past byte 63
    CPack p;
    Receive(p, b);
    EXPECT_EQ(p.m_nLen, 63);
    EXPECT_FALSE(p.IsValid());
    EXPECT_TRUE(ReadReceived(p).empty());

    b[60] = 0x40;  // a marker in place of that item: the rest is padding beyond the cut
    b[61] = b[62] = 0x40;
    Receive(p, b);
    EXPECT_EQ(p.m_nLen, 60);
    EXPECT_TRUE(p.IsValid());
}

TEST(PackReceive, AnInvalidItemDropsTheWholeFrameButNotTheItemsBeforeIt)
{
    const Bytes good = {1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Bytes> items;  // what GetNextMes delivers from the read position on
    } cases[] = {
        {"length byte 5", {0x00, 0x05, 1, 2, 3, 4}, {}},
        {"length byte 60", Bytes{0x00, 60}, {}},
        {"item past the end", {0x00, 0x07, 1, 2, 3, 4, 5}, {}},
        {"good item, then bad one", {0x00, 0x06, 1, 2, 3, 4, 5, 0x05, 1, 2, 3, 4}, {good}},
        {"good item, then a cut one", {0x00, 0x06, 1, 2, 3, 4, 5, 0x06, 1}, {good}},
        {"two good items, then a length byte 60", {0x00, 0x06, 1, 2, 3, 4, 5, 0x06, 1, 2, 3, 4, 5, 60}, {good, good}},
    };
    for (auto& c : cases) {
        if (c.bytes.size() == 2) c.bytes.resize(61, 1);  // a 60-byte item that fits
        CPack p;
        Receive(p, c.bytes);
        EXPECT_FALSE(p.IsValid()) << c.what;
        EXPECT_TRUE(ReadReceived(p).empty()) << c.what;
        p.ParseHeader();
        EXPECT_EQ(ReadAll(p), c.items) << c.what;
        CMes m;
        EXPECT_FALSE(p.GetNextMes(m)) << c.what << ": the bad item stays undelivered";
        EXPECT_EQ(m.m_nCount, 0) << c.what;
    }
}

TEST(PackCopy, AssignKeepsTheFrameAndRewinds)
{
    CPack p;
    Receive(p, {0x00, 0x41, 0x06, 1, 2, 3, 4, 5});
    p.m_nSubNet = 3;
    CMes m;
    ASSERT_TRUE(p.GetNextMes(m));
    CPack copy(p);
    EXPECT_EQ(copy.m_nPos, 0);
    EXPECT_EQ(FrameBytes(copy), FrameBytes(p));
    EXPECT_EQ(copy.m_nMarkers, 1);
    EXPECT_EQ(copy.m_Markers[0], 0x01);
    EXPECT_EQ(copy.m_nSubNet, 3);
    copy.ParseHeader();
    EXPECT_EQ(ReadAll(copy).size(), 1u);
}
