// The receive sink and the packet queue, fed directly (no bus).
#include "MesQueue.h"
#include "Receive.h"
#include "TestServices.h"
#include "TransportFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;

// Status answers of lift units 5 and 6 behind 1:3:2 (command 26), a node-device status from
// 3:2 (command 24) and a voice-link start from 3:2 (command 31, long value 1).
const Bytes kLift5 = {0x0F, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1A, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kLift6 = {0x0F, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1A, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kHub = {0x0B, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01};
const Bytes kVoice = {0x0E, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// Frame starts with one 0 byte and then appends each item's bytes in the given order, so an empty
// list gives a one-byte frame.
Bytes Frame(std::initializer_list<Bytes> items)
{
    Bytes f{0};
    for (const Bytes& i : items) f.insert(f.end(), i.begin(), i.end());
    return f;
}

// One node device at 1:3:2 with lift units 5 and 6 behind it, plus a lift unit 5 behind slot 1:3:4
// that none of these packets should ever reach.
class ReceiveRouting : public testing::Test {
protected:
    ReceiveRouting()
    {
        routes.hubs[{1, 3, 2}] = &hub;
        routes.lifts[{1, 3, 2, 5}] = &lift5;
        routes.lifts[{1, 3, 2, 6}] = &lift6;
        routes.lifts[{1, 3, 4, 5}] = &otherSlot;
    }
    // The vector's own size is passed as the length, so these calls never hit the clamping that
    // LengthIsClampedToWhatAFrameHolds checks.
    int32_t Receive(int subnet, const Bytes& f) { return sink.ReceivePack(subnet, static_cast<int32_t>(f.size()), f.data()); }

    TestLogs logs;
    std::mutex recvLock;
    FakeRoutes routes;
    FakeLoader hub, lift5, lift6, otherSlot;
    // Declared after recvLock and routes, so both exist when the sink is built, since members are
    // initialized in declaration order.
    CReceive sink{recvLock, &routes};
};

TEST_F(ReceiveRouting, EachPacketGoesToTheNodeDeviceOfItsSourceAndToItsLiftUnit)
{
    EXPECT_EQ(Receive(1, Frame({kLift5, kHub, kLift6})), 0);
    // The node device gets all three packets in frame order, while each lift unit gets only the
    // one for its own unit.
    EXPECT_EQ(hub.Commands(), (std::vector<int>{26, 24, 26}));
    ASSERT_EQ(lift5.Packets().size(), 1u);
    EXPECT_EQ(lift5.Packets()[0].m_nSubNet, 1);
    EXPECT_EQ(lift6.Commands(), std::vector<int>{26});
    EXPECT_TRUE(otherSlot.Packets().empty());
}

TEST_F(ReceiveRouting, VoiceLinkGoesToTheNodeDeviceAndEveryLiftUnitBehindTheSlot)
{
    Receive(1, Frame({kVoice}));
    for (FakeLoader* l : {&hub, &lift5, &lift6}) {
        ASSERT_EQ(l->Packets().size(), 1u);
        EXPECT_EQ(l->Packets()[0].m_nLongValue, 1u);
    }
    EXPECT_TRUE(otherSlot.Packets().empty());
}

TEST_F(ReceiveRouting, PacketsOfAnotherSubnetOrWithoutLoaderAreDropped)
{
    // Every route key starts with subnet 1, so on subnet 2 no loader matches and nothing is
    // delivered.
    Receive(2, Frame({kLift5, kVoice}));
    for (FakeLoader* l : {&hub, &lift5, &lift6, &otherSlot}) EXPECT_TRUE(l->Packets().empty());
}

TEST_F(ReceiveRouting, InvalidFramesDeliverNothing)
{
    Bytes overlong = Frame({kLift5, kLift6});
    // Frame puts the second item at index 1 + kLift5.size(), so this overwrites that item's first
    // byte.
    overlong[1 + kLift5.size()] = 0x10;  // the second item runs past the end
    // A five-byte second item spoils the whole frame: even the valid first item reaches no loader.
    Bytes shortItem = Frame({kLift5, {0x05, 0x00, 0x32, 0x3F, 0x3F}});
    for (const Bytes& f : {overlong, shortItem}) EXPECT_EQ(Receive(1, f), 0);
    EXPECT_TRUE(hub.Packets().empty());
    EXPECT_TRUE(lift5.Packets().empty());
}

TEST_F(ReceiveRouting, LengthIsClampedToWhatAFrameHolds)
{
    // A negative length and a null buffer each return 0 rather than failing.
    EXPECT_EQ(sink.ReceivePack(1, -5, kLift5.data()), 0);
    EXPECT_EQ(sink.ReceivePack(1, 10, nullptr), 0);
    // Four answers fill 61 bytes; what lies past byte 63 is never read as part of the frame.
    Bytes f = Frame({kLift5, kLift6, kLift5, kLift6});
    f.resize(80, 0x3F);
    EXPECT_EQ(sink.ReceivePack(1, 1000, f.data()), 0);  // a claimed 1000 is cut to 63: two stray bytes, invalid
    EXPECT_TRUE(lift5.Packets().empty());
    Bytes exact = Frame({kLift5, kLift6, kLift5, kLift6});
    exact.resize(64, 0xEE);
    // Length 61 covers exactly the four items, so the 0xEE padding is never read and lift5 gets
    // its two answers.
    EXPECT_EQ(sink.ReceivePack(1, 61, exact.data()), 0);
    EXPECT_EQ(lift5.Packets().size(), 2u);
}

TEST_F(ReceiveRouting, AThrowingLoaderIsCaughtCountedAndTheNextPacketStillRouted)
{
    // An int is thrown, not a std::exception, so the sink must catch anything.
    lift5.onPacket = [](const CMes&) { throw 42; };
    EXPECT_EQ(Receive(1, Frame({kLift5, kLift6})), 0);
    EXPECT_EQ(lift6.Packets().size(), 1u);
    EXPECT_EQ(logs.errors.load(), 1);
    ASSERT_FALSE(logs.ErrorLines().empty());
    EXPECT_EQ(logs.ErrorLines()[0].rfind("Ошибка 190", 0), 0u);
    // The receive lock was released.
    ASSERT_TRUE(recvLock.try_lock());
    recvLock.unlock();
    Receive(1, Frame({kLift6}));
    EXPECT_EQ(lift6.Packets().size(), 2u);
}

// The server may call the sink on several threads at once; frames are routed one at a time.
TEST(ReceiveConcurrency, FramesFromSeveralThreadsAreEachRoutedWhole)
{
    TestLogs logs;
    std::mutex recvLock;
    FakeRoutes routes;
    FakeLoader hub, lift5, lift6;
    routes.hubs[{1, 3, 2}] = &hub;
    routes.lifts[{1, 3, 2, 5}] = &lift5;
    routes.lifts[{1, 3, 2, 6}] = &lift6;
    CReceive sink(recvLock, &routes);
    std::atomic<int> inside{0}, overlaps{0};
    // inside rises above 1 only if two frames are routed at once, which counts as an overlap.
    hub.onPacket = [&](const CMes&) {
        if (inside.fetch_add(1) != 0) ++overlaps;
        inside.fetch_sub(1);
    };
    const Bytes f = Frame({kLift5, kLift6});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) sink.ReceivePack(1, static_cast<int32_t>(f.size()), f.data());
        });
    for (auto& t : threads) t.join();
    // 4 threads × 200 frames × 2 packets gives 1600 for the node device and 800 for each lift
    // unit.
    EXPECT_EQ(hub.Packets().size(), 1600u);
    EXPECT_EQ(lift5.Packets().size(), 800u);
    EXPECT_EQ(lift6.Packets().size(), 800u);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(logs.errors.load(), 0);
}

TEST(MesQueue, FirstInFirstOut)
{
    CMesQueue q;
    CMes a, b, out;
    const uint8_t sa[] = {0, 0x32, 0x3F, 0x3F, 0, 24}, sb[] = {0, 0x32, 0x3F, 0x3F, 0, 26};
    a.SetSymbols(6, sa);
    b.SetSymbols(6, sb);
    // Pop on an empty queue returns false.
    EXPECT_FALSE(q.Pop(out));
    EXPECT_TRUE(q.Push(a));
    EXPECT_TRUE(q.Push(b));
    ASSERT_TRUE(q.Pop(out));
    // a was pushed first, so it comes out first with command 24.
    EXPECT_EQ(out.m_nCmd, 24);
    ASSERT_TRUE(q.Pop(out));
    EXPECT_EQ(out.m_nCmd, 26);
    EXPECT_FALSE(q.Pop(out));
}
}  // namespace
