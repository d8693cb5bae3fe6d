// The transport against the simulated communication server on the test's session bus.
#include "BusDaemon.h"
#include "ComObject.h"
#include "ComServerTable.h"
#include "IZeltDsp.h"
#include "IZeltMng.h"
#include "Dev.h"
#include "ErrorXML.h"
#include "FlashLoaderPult.h"
#include "IapCodec.h"
#include "Pack.h"
#include "Pult.h"
#include "SimHarness.h"
#include "Slot.h"
#include "TestServices.h"
#include "TransportFakes.h"
#include "VoiceLinkEvent.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {
using Bytes = std::vector<uint8_t>;
constexpr int32_t kDisconnectedCode = static_cast<int32_t>(0x80010108);

class Transport : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim.Error(), "");
        routes.hubs[{1, 3, 2}] = &hub;
        routes.lifts[{1, 3, 2, 5}] = &lift5;
        routes.lifts[{1, 3, 2, 6}] = &lift6;
        routes.lifts[{1, 3, 4, 5}] = &otherSlot;
        ASSERT_TRUE(pult.Connect());
        chain5 = pult.BuildLoaderChain(1, 3, 2, 5);
        chain6 = pult.BuildLoaderChain(1, 3, 2, 6);
    }
    // The lift unit's status request, as its loader sends it.
    static void AskStatus(CDisp::LoaderChain& c)
    {
        c.pDev->SendCommand(16, 58, 0, nullptr, 0, -1);
        c.pDev->Flush();
    }

    TestLogs logs;
    zelt::SimProcess sim;
    FakeRoutes routes;
    FakeLoader hub, lift5, lift6, otherSlot;
    CFlashLoaderPult pult{&routes};
    CDisp::LoaderChain chain5, chain6;
};

TEST_F(Transport, ConnectsAsKavrexAndAFrameArrivesByteForByteWithKind16)
{
    EXPECT_EQ(sim.RequestLog().at(0), "connect Kavrex");
    AskStatus(chain5);
    ASSERT_TRUE(lift5.WaitPackets(1));
    EXPECT_EQ(sim.RequestLog().at(1), "subnet 1 kind 16 to 3:2 cmd 58: 3F 3F 00 32 00 3A 01 10");
    auto c = sim.Counters();
    EXPECT_EQ(c["frames"], 1);
    EXPECT_EQ(c["bad-kind"] + c["bad-header"] + c["bad-length"] + c["bad-symbol"] + c["bad-source"] + c["bad-subnet"], 0);
}

TEST_F(Transport, AnswersReachTheQueuesOfTheDevicesTheyConcern)
{
    AskStatus(chain6);
    ASSERT_TRUE(lift6.WaitPackets(1));
    const CMes a = lift6.Packets()[0];
    EXPECT_EQ(a.m_nCmd, 26);
    EXPECT_EQ(a.m_nAddr, 6);
    EXPECT_EQ(a.m_nSubNet, 1);
    EXPECT_EQ(hub.Commands(), std::vector<int>{26});  // every packet from its slot

    chain5.pSlot->SendShort(16, 40, 0);  // node-device identification request
    chain5.pSlot->Flush();
    ASSERT_TRUE(hub.WaitPackets(2));
    EXPECT_EQ(hub.Commands(), (std::vector<int>{26, 8}));

    sim.SendVoiceLink(1, 3, 2, 1);
    ASSERT_TRUE(lift5.WaitPackets(1));
    ASSERT_TRUE(hub.WaitPackets(3));
    ASSERT_TRUE(lift6.WaitPackets(2));
    EXPECT_EQ(lift5.Packets()[0].m_nCmd, 31);
    EXPECT_EQ(lift5.Packets()[0].m_nLongValue, 1u);
    EXPECT_EQ(lift6.Packets()[1].m_nCmd, 31);
    EXPECT_TRUE(otherSlot.Packets().empty());
}

TEST_F(Transport, ExtendedHeaderMarkersAndSeveralPacketsInOneAnswerFrame)
{
    std::string scenario = zelt::kDefaultScenario;
    scenario += "answer ext-header 5\nanswer markers 2\nanswer batch 1\n";
    ASSERT_EQ(sim.Load(scenario), "");
    {
        auto guard = chain5.pSlot->LockSend();
        chain5.pSlot->SendDevCommand(16, 58, 0, 5, nullptr, 0, -1);
        chain5.pSlot->SendDevCommand(16, 58, 0, 6, nullptr, 0, -1);
        chain5.pSlot->Flush();
    }
    ASSERT_TRUE(lift5.WaitPackets(1));
    ASSERT_TRUE(lift6.WaitPackets(1));
    EXPECT_EQ(sim.Counters()["packets"], 2);
}

TEST_F(Transport, InvalidAndForgedFramesDeliverNothing)
{
    Bytes answer5 = {0x00, 0x0F, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1A, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bytes invalid = answer5;
    invalid[1] = 0x10;  // the item runs past the end
    Bytes answer6 = answer5;
    answer6[9] = 0x20;
    sim.EmitFrame(1, invalid);
    sim.EmitForeign(1, answer5);
    sim.EmitFrame(1, answer6);  // arrives after both
    ASSERT_TRUE(lift6.WaitPackets(1));
    EXPECT_TRUE(lift5.Packets().empty());
    EXPECT_EQ(hub.Packets().size(), 1u);
}

// The server's emit faults: an answer with the error bit ahead of the device's own, in broken
// frames from the server's connection or well-formed from one that does not own its name.
TEST_F(Transport, ForgedAnswersOfTheServersFaultsReachNoLoader)
{
    const uint8_t moduleParams[] = {1, 0, 0, 0};  // IAP request kind 1
    int request = 0;
    for (const char* kind : {"emit-invalid", "emit-foreign"}) {
        SCOPED_TRACE(kind);
        const size_t before = lift5.Packets().size();
        ASSERT_EQ(sim.SetFault(1, 3, 2, 5, ++request, kind), "");
        chain5.pDev->SendCommand(16, 58, 17, moduleParams, 4, -1);
        chain5.pDev->Flush();
        AskStatus(chain5);  // answered after everything the fault sends
        ASSERT_TRUE(lift5.WaitPackets(before + 2));
        const std::vector<CMes> packets = lift5.Packets();
        ASSERT_EQ(packets.size(), before + 2);
        IapAnswer a;
        ASSERT_TRUE(IapFindAnswer(packets[before], IapCarriage::LiftUnit, a));
        EXPECT_FALSE(a.bError);
        EXPECT_EQ(packets[before + 1].m_nPort, 0);  // the status
    }
    auto c = sim.Counters();
    EXPECT_EQ(c["emitted-invalid"], 6);
    EXPECT_EQ(c["emitted-foreign"], 1);
}

TEST_F(Transport, OneFailedSendReconnectsAndResendsOnce)
{
    sim.FailNextSends(1, kDisconnectedCode);
    AskStatus(chain5);
    ASSERT_TRUE(lift5.WaitPackets(1));
    auto c = sim.Counters();
    EXPECT_EQ(c["failed-sends"], 1);
    EXPECT_EQ(c["connects"], 2);
    EXPECT_EQ(c["frames"], 1);
}

TEST_F(Transport, TwoFailuresThrowWithTheFrameKept)
{
    sim.FailNextSends(2, kDisconnectedCode);
    CPult subnet(1);
    CPack frame = StatusFrame();
    const CPack before = frame;
    try {
        pult.SendFrame(subnet, frame);
        ADD_FAILURE() << "no exception";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.m_strText, "m_pICommSend->SendPack");
        EXPECT_EQ(e.m_nCode, kDisconnectedCode);
    }
    EXPECT_EQ(frame.m_nLen, before.m_nLen);
    EXPECT_EQ(Bytes(frame.m_Data, frame.m_Data + frame.m_nLen), Bytes(before.m_Data, before.m_Data + before.m_nLen));
    EXPECT_EQ(frame.m_nSubNet, 1);
    EXPECT_EQ(sim.Counters()["frames"], 0);
    // The transport stays usable.
    EXPECT_EQ(pult.SendFrame(subnet, frame), 0);
    EXPECT_TRUE(lift5.WaitPackets(1));
}

TEST_F(Transport, EFailCountsAsSentWithoutReconnect)
{
    sim.FailNextSends(1, ComResult::kFail);
    CPult subnet(1);
    CPack frame = StatusFrame();
    EXPECT_EQ(pult.SendFrame(subnet, frame), ComResult::kFail);
    EXPECT_EQ(sim.Counters()["connects"], 1);
    EXPECT_EQ(sim.Counters()["failed-sends"], 1);
}

TEST_F(Transport, DisconnectReleasesAThreadWaitingOnTheVoiceLinkEvent)
{
    VoiceLinkEvent().Reset();
    std::atomic<bool> released{false};
    std::thread waiter([&] { released = VoiceLinkEvent().Wait(10000); });
    pult.Disconnect();
    waiter.join();
    EXPECT_TRUE(released.load());
    EXPECT_FALSE(pult.IsConnected());
    // Sending after the disconnect sends nothing.
    CPult subnet(1);
    CPack frame = StatusFrame();
    EXPECT_EQ(pult.SendFrame(subnet, frame), 0);
    EXPECT_EQ(sim.Counters()["frames"], 0);
}

TEST_F(Transport, AServerRestartIsFollowedByTheSameSubscription)
{
    sim.Stop();
    ASSERT_EQ(sim.Start(), "");
    AskStatus(chain5);  // the first send fails: reconnect, then the resend reaches the new server
    ASSERT_TRUE(lift5.WaitPackets(1));
    auto c = sim.Counters();
    EXPECT_EQ(c["not-connected"], 1);
    EXPECT_EQ(c["connects"], 1);
    EXPECT_EQ(lift5.Packets().size(), 1u);  // once, not once per subscription
}

// Not a Concurrency suite: Qt and libdbus are not built for ThreadSanitizer, which then
// reports their own inner workings. The routing under threads is checked in-process.
class TransportThreads : public Transport {};

// The node loader sends from inside OnReceive, on the receive thread, under the receive lock.
TEST_F(TransportThreads, CallbackThreadMaySend)
{
    std::atomic<bool> sent{false};
    hub.onPacket = [&](const CMes& m) {
        if (m.m_nCmd == 8 && !sent.exchange(true)) AskStatus(chain6);
    };
    chain5.pSlot->SendShort(16, 40, 0);
    chain5.pSlot->Flush();
    ASSERT_TRUE(lift6.WaitPackets(1));
    EXPECT_TRUE(sent.load());
}

TEST_F(TransportThreads, SendersOnManyThreadsWhileTwoReconnect)
{
    std::vector<std::thread> senders;
    std::vector<CDisp::LoaderChain> chains;
    for (int i = 0; i < 4; ++i) chains.push_back(pult.BuildLoaderChain(1, 3, 2, 5));
    sim.FailNextSends(2, kDisconnectedCode);  // two of them reconnect, maybe at once
    for (auto& c : chains)
        senders.emplace_back([&c] {
            // One thread may meet both failures: it loses that request only, not the rest.
            for (int k = 0; k < 5; ++k) {
                try {
                    AskStatus(c);
                } catch (const ErrorXML&) {
                }
            }
        });
    for (auto& t : senders) t.join();
    EXPECT_TRUE(lift5.WaitPackets(18));
    // Each failure made a reconnect, unless the other had just reconnected: the server saw the
    // first connect and one or two more.
    auto c = sim.Counters();
    EXPECT_EQ(c["failed-sends"], 2);
    EXPECT_GE(c["connects"], 2);
    EXPECT_LE(c["connects"], 3);
    EXPECT_GE(c["frames"], 18);
    EXPECT_TRUE(pult.IsConnected());
}
}  // namespace

// The bus daemon itself ends under a connected transport and a new one comes up at the same
// address: the dead client is replaced, and the new server gets the frame and a connect.
TEST(TransportBusLoss, ANewBusDaemonGetsANewClient)
{
    // libdbus reads the session bus's address once per process.
    if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "needs a process that has not used the bus yet";
    const std::string path = "/tmp/kavrex-bus-" + std::to_string(::getpid());
    const std::string address = "unix:path=" + path;
    SessionBusAddress session(address);
    TestLogs logs;
    FakeRoutes routes;
    FakeLoader lift5;
    routes.lifts[{1, 3, 2, 5}] = &lift5;
    {
        auto first = std::make_unique<BusDaemon>(address);
        ASSERT_TRUE(first->Ready());
        CFlashLoaderPult pult{&routes};
        CDisp::LoaderChain chain;
        {
            zelt::SimProcess sim;
            ASSERT_EQ(sim.Error(), "");
            ASSERT_TRUE(pult.Connect());
            chain = pult.BuildLoaderChain(1, 3, 2, 5);
            chain.pDev->SendCommand(16, 58, 0, nullptr, 0, -1);
            chain.pDev->Flush();
            ASSERT_TRUE(lift5.WaitPackets(1));
        }
        first->Stop();
        first.reset();
        BusDaemon second(address);
        ASSERT_TRUE(second.Ready());
        zelt::SimProcess sim;
        ASSERT_EQ(sim.Error(), "");
        chain.pDev->SendCommand(16, 58, 0, nullptr, 0, -1);
        EXPECT_NO_THROW(chain.pDev->Flush());
        EXPECT_TRUE(lift5.WaitPackets(2)) << "the answer reaches the sink through the new client";
        auto c = sim.Counters();
        EXPECT_EQ(c["connects"], 1);
        EXPECT_EQ(c["frames"], 1);
        EXPECT_EQ(sim.RequestLog().at(0), "connect Kavrex");
        EXPECT_TRUE(pult.IsConnected());
        pult.Disconnect();
    }
    ::unlink(path.c_str());
}

TEST(TransportAbsent, ConnectFailsAtOnceAndLogsTheStep)
{
    zelt::BusLock lock;
    ASSERT_TRUE(lock.Locked());
    TestLogs logs;
    CFlashLoaderPult pult;
    EXPECT_FALSE(pult.Connect());
    EXPECT_FALSE(pult.IsConnected());
    const auto lines = logs.ErrorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CoCreate(CLSID_Comm): -2146959355 (0x80080005) - Сервер не найден на шине D-Bus");
    CPult subnet(1);
    CPack frame;
    EXPECT_EQ(pult.SendFrame(subnet, frame), 0);
    pult.Disconnect();  // after a failed first step: releases nothing
    EXPECT_TRUE(VoiceLinkEvent().IsSet());
}

TEST(TransportComObjects, ClassIdsBecomeTheirBusClients)
{
    zelt::SimProcess sim;
    ASSERT_EQ(sim.Error(), "");
    ComObjectResult bad = CreateComObject("{00000000-0000-0000-0000-000000000001}", IID_IZeltMng);
    EXPECT_EQ(bad.hr, ComResult::kClassNotRegistered);
    EXPECT_EQ(bad.pInterface, nullptr);
    EXPECT_EQ(CreateComObject(CLSID_ZeltMng, IID_ICommSend).hr, ComResult::kNoInterface);

    ComObjectResult mng = CreateComObject(CLSID_ZeltMng, IID_IZeltMng);
    ASSERT_EQ(mng.hr, 0);
    auto* config = dynamic_cast<IZeltMng*>(mng.pInterface.get());
    ASSERT_NE(config, nullptr);
    std::string text;
    EXPECT_EQ(config->GetConfig(&text), 0);
    EXPECT_EQ(text.find("<?xml"), 0u);

    ComObjectResult disp = CreateComObject(CLSID_ZeltDisp, IID_IZeltDsp);
    ASSERT_EQ(disp.hr, 0);
    auto* geography = dynamic_cast<IZeltDsp*>(disp.pInterface.get());
    ASSERT_NE(geography, nullptr);
    EXPECT_EQ(geography->GetGeography(&text), 0);
    EXPECT_NE(text.find("<PULT"), std::string::npos);
}
