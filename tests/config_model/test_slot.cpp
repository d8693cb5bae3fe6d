// The network model: tables, the loaders' chains and sending through a slot's frame.
#include "Dev.h"
#include "NetFixture.h"
#include "Slot.h"
#include "Um.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <memory>

namespace {
using Bytes = std::vector<uint8_t>;

// Copies the m_nLen frame bytes; the check byte stored after them is not included.
Bytes FrameBytes(const CPack& p) { return Bytes(p.m_Data, p.m_Data + p.m_nLen); }

// A loader's chain to subnet 3, node 5, slot 3, device 10.
struct Chain {
    // Members initialize in declaration order: root must come before c, which is built from it,
    // and c before slot, which dereferences c.pSlot.
    RecordingDisp root;
    CDisp::LoaderChain c = root.BuildLoaderChain(3, 5, 3, 10);
    CSlot& slot = *c.pSlot;
};
}  // namespace

// Add takes the unique_ptr by reference. It moves ownership in on success, which leaves the
// caller's pointer null, and leaves it with the caller when the number is taken.
TEST(NetTab, FindAddAndDeleteAll)
{
    CPultTab tab;
    auto a = std::make_unique<CPult>(3);
    auto b = std::make_unique<CPult>(1);
    auto dup = std::make_unique<CPult>(3);
    CPult* pa = a.get();
    ASSERT_TRUE(tab.Add(a));
    ASSERT_TRUE(tab.Add(b));
    EXPECT_EQ(a, nullptr);
    EXPECT_FALSE(tab.Add(dup));
    ASSERT_NE(dup, nullptr);  // refused: still the caller's
    EXPECT_EQ(tab.Find(3), pa);
    EXPECT_EQ(tab.Find(7), nullptr);
    EXPECT_EQ(tab.Count(), 2u);
    // At follows insertion order, not number: index 1 holds number 1, which was added second.
    EXPECT_EQ(tab.At(1)->m_nNumber, 1);
    tab.DeleteAll();
    EXPECT_EQ(tab.Count(), 0u);
    EXPECT_EQ(tab.Find(3), nullptr);

    CDevTab devs;
    // The first argument is the address, so d2 collides with d1 and Find still returns d1 with
    // type 4.
    auto d1 = std::make_unique<CDev>(5, nullptr, 4);
    auto d2 = std::make_unique<CDev>(5, nullptr, 6);
    EXPECT_TRUE(devs.Add(d1));
    EXPECT_FALSE(devs.Add(d2));
    EXPECT_EQ(devs.Find(5)->m_nType, 4);
}

TEST(NetModel, ConstructionDefaults)
{
    CSlot slot;
    EXPECT_EQ(slot.m_nLinkUM, -1);
    EXPECT_EQ(slot.m_nLinkSlot, -1);
    EXPECT_EQ(slot.m_nType, -1);
    EXPECT_TRUE(slot.m_Pack.IsEmpty());
    EXPECT_EQ(slot.m_Pack.m_nKind, 255);
    slot.m_nVer[0] = 2;
    slot.m_nVer[1] = 5;
    // m_nVer[0] = 2 and m_nVer[1] = 5 give 205.
    EXPECT_EQ(slot.GetVersion(), 205);

    CPult pult(4);
    EXPECT_EQ(pult.m_nNumber, 4);
    // A subnet built directly has own address 0:0. A loader chain sets it to 255:15, as the next
    // test shows.
    EXPECT_EQ(pult.m_nOwnUM, 0);
    EXPECT_EQ(pult.m_nOwnSlot, 0);
    CDev dev(9, &slot, 11);
    EXPECT_EQ(dev.m_nSubType, 0);
    EXPECT_FALSE(dev.m_bIap);
}

TEST(NetChain, LoaderChainLeadsToTheDevice)
{
    Chain ch;
    EXPECT_EQ(ch.root.m_PultTab.Find(3), ch.c.pPult);
    EXPECT_EQ(ch.c.pPult->m_pDisp, &ch.root);
    EXPECT_EQ(ch.c.pPult->m_nOwnUM, 255);
    EXPECT_EQ(ch.c.pPult->m_nOwnSlot, 15);
    EXPECT_EQ(ch.c.pPult->m_UmTab.Find(5), ch.c.pUm);
    EXPECT_EQ(ch.c.pUm->m_pPult, ch.c.pPult);
    EXPECT_EQ(ch.c.pUm->m_SlotTab.Find(3), ch.c.pSlot);
    EXPECT_EQ(ch.c.pSlot->m_pUm, ch.c.pUm);
    EXPECT_EQ(ch.c.pSlot->m_nTypSlot, 1);
    EXPECT_EQ(ch.c.pSlot->m_DevTab.Find(10), ch.c.pDev);
    EXPECT_EQ(ch.c.pDev->m_pSlot, ch.c.pSlot);
    EXPECT_EQ(ch.c.pDev->m_nType, 0);
    // A device address of -1 builds the chain down to the slot only and leaves pDev null.
    EXPECT_EQ(ch.root.BuildLoaderChain(4, 1, 2, -1).pDev, nullptr);
}

TEST(NetChain, ASecondChainForATakenSubnetSendsWithItsOwnSubnet)
{
    Chain ch;
    // Subnet 3 is taken, so the second chain gets its own subnet object. The table keeps the first
    // (count 1, Find returns it), yet the frame still goes out marked subnet 3 from the second
    // object.
    CDisp::LoaderChain second = ch.root.BuildLoaderChain(3, 6, 2, -1);
    EXPECT_NE(second.pPult, ch.c.pPult);
    EXPECT_EQ(ch.root.m_PultTab.Find(3), ch.c.pPult);
    EXPECT_EQ(ch.root.m_PultTab.Count(), 1u);
    ASSERT_TRUE(second.pSlot->SendShort(16, 40, 0));
    second.pSlot->Flush();
    auto sent = ch.root.SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pult, second.pPult);
    EXPECT_EQ(sent[0].subnet, 3);
    // From (255, 15) to node 6, slot 2.
    EXPECT_EQ(FrameBytes(sent[0].frame), (Bytes{0x00, 0x08, 0x3F, 0x3F, 0x01, 0x22, 0x00, 40, 0x00}));
}

// A loader's chain is renewed in place only for the very address it leads to; any other
// number, or a chain of another root, gives a new chain and leaves the old one as it was.
TEST(NetChain, RenewedChainIsTheSameOnlyForItsOwnAddress)
{
    struct Case {
        int subnet, node, slot, dev;
        bool same;
    };
    // Only the first case repeats the chain's own address exactly. Each other case changes one
    // number, and -1 asks for no device.
    const Case cases[] = {{3, 5, 3, 10, true}, {4, 5, 3, 10, false}, {3, 6, 3, 10, false},
                          {3, 5, 4, 10, false}, {3, 5, 3, 11, false}, {3, 5, 3, -1, false}};
    for (const Case& c : cases) {
        Chain ch;
        // Values a device would report, set so the test can see which ones renewal clears.
        ch.slot.m_nType = 7;
        ch.slot.m_nVer[1] = 4;
        ch.slot.m_bReady = true;
        ch.slot.m_bGGS = true;
        ch.c.pDev->m_nType = 14;
        ch.c.pDev->m_nSubType = 3;
        ch.c.pDev->m_bIap = true;
        const size_t before = ch.root.LoaderChainCount();
        const CDisp::LoaderChain r = ch.root.RenewLoaderChain(ch.c.pSlot, c.subnet, c.node, c.slot, c.dev);
        const std::string at = std::to_string(c.subnet) + ":" + std::to_string(c.node) + ":" +
                               std::to_string(c.slot) + ":" + std::to_string(c.dev);
        // The same slot comes back only for the exact address; anything else adds one chain to the
        // root's count.
        EXPECT_EQ(r.pSlot == ch.c.pSlot, c.same) << at;
        EXPECT_EQ(ch.root.LoaderChainCount(), before + (c.same ? 0 : 1)) << at;
        ASSERT_NE(r.pSlot, nullptr) << at;
        EXPECT_EQ(r.pPult->m_nNumber, c.subnet) << at;
        EXPECT_EQ(r.pUm->m_nNumber, c.node) << at;
        EXPECT_EQ(r.pSlot->m_nNumber, c.slot) << at;
        EXPECT_EQ(r.pDev != nullptr ? r.pDev->m_nAddr : -1, c.dev) << at;
        // What the device reported is cleared on the chain handed out; an old chain keeps it.
        EXPECT_EQ(r.pSlot->m_nType, -1) << at;
        EXPECT_EQ(r.pSlot->m_nVer[1], 0) << at;
        EXPECT_FALSE(r.pSlot->m_bReady) << at;
        if (r.pDev != nullptr) {
            EXPECT_EQ(r.pDev->m_nType, 0) << at;
            EXPECT_EQ(r.pDev->m_nSubType, 0) << at;
            EXPECT_FALSE(r.pDev->m_bIap) << at;
        }
        // Renewal leaves m_bGGS alone, even on the slot it clears the reported type, version and
        // ready flag of.
        EXPECT_EQ(ch.slot.m_bGGS.load(), true) << at;
        // When a new chain is handed out, the old slot and device keep what they reported.
        if (!c.same) {
            EXPECT_EQ(ch.slot.m_nType, 7) << at;
            EXPECT_TRUE(ch.c.pDev->m_bIap) << at;
        }
    }
    // No chain yet, or one of another root: a new one.
    RecordingDisp root, other;
    CDisp::LoaderChain theirs = other.BuildLoaderChain(3, 5, 3, 10);
    EXPECT_NE(root.RenewLoaderChain(nullptr, 3, 5, 3, 10).pSlot, nullptr);
    // A slot from another root is never renewed in place, even at the same address. Together with
    // the null case, root ends up with two chains.
    EXPECT_NE(root.RenewLoaderChain(theirs.pSlot, 3, 5, 3, 10).pSlot, theirs.pSlot);
    EXPECT_EQ(root.LoaderChainCount(), 2u);
}

TEST(SlotSend, FlushOfAnEmptyFrameSendsNothing)
{
    Chain ch;
    ch.slot.Flush();
    // Flushing a header-only frame makes no call to send.
    EXPECT_TRUE(ch.root.SentFrames().empty());
}

TEST(SlotSend, PacketsAddedBeforeOneFlushTravelInOneFrame)
{
    Chain ch;
    ASSERT_TRUE(ch.slot.SendShort(16, 40, 0));
    ASSERT_TRUE(ch.slot.SendShort(16, 56, 0x1C5));  // the low byte, then six bits: 0x05
    ch.slot.Flush();
    auto sent = ch.root.SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    // The frame leaves with the kind given to the sends; afterwards the slot's frame is empty
    // again with kind 255.
    EXPECT_EQ(sent[0].frame.m_nKind, 16);
    EXPECT_EQ(FrameBytes(sent[0].frame), (Bytes{0x00, 0x08, 0x3F, 0x3F, 0x01, 0x13, 0x00, 40, 0x00, 0x08, 0x3F,
                                                0x3F, 0x01, 0x13, 0x00, 56, 0x05}));
    EXPECT_TRUE(ch.slot.m_Pack.IsEmpty());
    EXPECT_EQ(ch.slot.m_Pack.m_nKind, 255);
}

TEST(SlotSend, EachOperationBuildsItsPacket)
{
    Chain ch;
    const uint8_t req[] = {2, 3, 0, 0};
    ASSERT_TRUE(ch.c.pDev->SendCommand(16, 58, 17, req, 4, -1));
    ch.c.pDev->Flush();
    ASSERT_TRUE(ch.slot.SendData(16, 1, req, 4));
    ch.slot.Flush();
    ASSERT_TRUE(ch.slot.SendCommand(16, 42, req, 2));
    ch.slot.Flush();
    auto sent = ch.root.SentFrames();
    ASSERT_EQ(sent.size(), 3u);
    // Each item's first byte is its symbol count plus one, for example 13 before the 12 symbols of
    // the device command.
    EXPECT_EQ(FrameBytes(sent[0].frame),
              (Bytes{0x00, 13, 0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x22, 0x21, 2, 3, 0, 0}));
    EXPECT_EQ(FrameBytes(sent[1].frame), (Bytes{0x00, 12, 0x3F, 0x3F, 0x01, 0x13, 0x00, 46, 0x01, 2, 3, 0, 0}));
    EXPECT_EQ(FrameBytes(sent[2].frame), (Bytes{0x00, 9, 0x3F, 0x3F, 0x01, 0x13, 0x00, 42, 2, 3}));
}

TEST(SlotSend, AFullFrameIsFlushedAndTheNewPacketOpensTheNext)
{
    Chain ch;
    uint8_t data[64] = {};
    // 1 + 13 + 13 + 13 + 10 = 50 bytes.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ch.slot.SendData(16, 1, data, 5));
    ASSERT_TRUE(ch.slot.SendCommand(16, 42, data, 3));
    ASSERT_EQ(ch.slot.m_Pack.m_nLen, 50);
    // 14 data bytes make a 20-symbol item of 21 bytes, which would pass the 60-byte limit at 71.
    // The 50-byte frame is sent first, and the new frame holds 1 + 21 = 22 bytes.
    ASSERT_TRUE(ch.slot.SendCommand(16, 43, data, 14));  // 20 symbols
    auto sent = ch.root.SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frame.m_nLen, 50);
    EXPECT_EQ(ch.slot.m_Pack.m_nLen, 22);
    EXPECT_EQ(ch.slot.m_Pack.m_nKind, 16);
    // Byte 0 is the header and byte 1 the item length, so index 7 is the item's sixth symbol,
    // where the command stands.
    EXPECT_EQ(ch.slot.m_Pack.m_Data[1 + 6], 43);
}

TEST(SlotSend, PacketsThatCannotBeSentAreReported)
{
    Chain ch;
    uint8_t data[64] = {};
    ASSERT_TRUE(ch.slot.SendShort(16, 40, 0));
    // 59 symbols never fit: the frame is flushed and the packet refused.
    EXPECT_FALSE(ch.slot.SendCommand(16, 42, data, 53));
    EXPECT_EQ(ch.root.SentFrames().size(), 1u);
    // Data beyond the device command's record builds nothing and adds nothing.
    EXPECT_FALSE(ch.c.pDev->SendCommand(16, 58, 17, data, 55, -1));
    EXPECT_FALSE(ch.slot.SendData(16, 1, data, 57));
    EXPECT_TRUE(ch.slot.m_Pack.IsEmpty());
    EXPECT_EQ(ch.root.SentFrames().size(), 1u);
}

TEST(SlotSend, AFailedSendEmptiesTheFrame)
{
    Chain ch;
    ASSERT_TRUE(ch.slot.SendShort(16, 40, 0));
    // Makes the next send through the root throw.
    ch.root.FailNext(1);
    EXPECT_THROW(ch.slot.Flush(), ErrorXML);
    // Even after the throw the frame is emptied, so the failed packet is not sent again with later
    // ones.
    EXPECT_TRUE(ch.slot.m_Pack.IsEmpty());
    // The next request leaves alone, without the failed one.
    ASSERT_TRUE(ch.slot.SendShort(16, 56, 0));
    ch.slot.Flush();
    auto sent = ch.root.SentFrames();
    ASSERT_EQ(sent.size(), 1u);
    // Header byte plus one 8-symbol item of 9 bytes: only the new packet.
    EXPECT_EQ(sent[0].frame.m_nLen, 9);
    EXPECT_EQ(sent[0].frame.m_Data[7], 56);

    // A slot that belongs to no subnet cannot send: an error, not a silent loss.
    CSlot lone(2, nullptr, 1);
    ASSERT_TRUE(lone.SendShort(16, 40, 0));
    EXPECT_THROW(lone.Flush(), ErrorXML);
    EXPECT_TRUE(lone.m_Pack.IsEmpty());
}

TEST(SlotSend, TheSendLockMayBeHeldAcrossASequence)
{
    Chain ch;
    {
        auto lock = ch.slot.LockSend();
        // LockSend may be taken again on the thread that already holds it.
        auto inner = ch.slot.LockSend();  // the same thread: no second take
        ASSERT_TRUE(ch.slot.SendShort(16, 40, 0));
        ch.slot.Flush();
    }
    EXPECT_EQ(ch.root.SentFrames().size(), 1u);
    // Released before its scope ends, the lock lets another sender in at once.
    auto lock = ch.slot.LockSend();
    std::atomic<bool> sent{false};
    std::thread other([&] {
        ch.slot.SendShort(16, 40, 0);
        ch.slot.Flush();
        sent = true;
    });
    // Gives the other thread time to try; it cannot finish while this thread holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(sent.load()) << "held by this thread";
    // The lock can be released before its scope ends, and the other thread proceeds at once.
    lock.unlock();
    other.join();
    EXPECT_EQ(ch.root.SentFrames().size(), 2u);
}
