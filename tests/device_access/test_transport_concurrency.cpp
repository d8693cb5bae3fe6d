// Many page threads send through one transport while its sends fail on the bus, so that
// reconnects, and replacements of the bus client, run while the others are in their calls.
#include "ComServerTable.h"
#include "Dev.h"
#include "ErrorXML.h"
#include "FlashLoaderPult.h"
#include "Pult.h"
#include "SimHarness.h"
#include "TestServices.h"
#include "TransportFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr int kSenders = 12;
constexpr int kRounds = 25;

struct StormCase {
    const char* name;
    bool replaceClients;  // the server refuses the old client's connect: a new client replaces it
};

// Not a Concurrency suite: libdbus is not built for ThreadSanitizer (see TransportConcurrency).
class TransportReconnectStorm : public testing::TestWithParam<StormCase> {};

TEST_P(TransportReconnectStorm, SendersKeepWorkingWhileOthersReconnect)
{
    const StormCase& t = GetParam();
    TestLogs logs;
    zelt::SimProcess sim;
    ASSERT_EQ(sim.Error(), "");
    FakeRoutes routes;
    FakeLoader lift5;
    routes.lifts[{1, 3, 2, 5}] = &lift5;
    CFlashLoaderPult pult{&routes};
    ASSERT_TRUE(pult.Connect());
    std::vector<CDisp::LoaderChain> chains;
    for (int i = 0; i < kSenders; ++i) chains.push_back(pult.BuildLoaderChain(1, 3, 2, 5));

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, lost{0};
    std::vector<std::thread> senders;
    for (auto& c : chains)
        senders.emplace_back([&c, &stop, &sent, &lost] {
            while (!stop) {
                try {
                    c.pDev->SendCommand(16, 58, 0, nullptr, 0, -1);
                    c.pDev->Flush();
                } catch (const ErrorXML&) {
                    ++lost;  // a resend that failed again, or a reconnect that did
                }
                ++sent;
            }
        });
    // Failures in short bursts, each while the senders are busy on the client of the moment.
    for (int r = 0; r < kRounds; ++r) {
        if (t.replaceClients) sim.FailNextConnects(1);
        sim.FailNextSends(2, ComResult::kDisconnected);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    for (auto& s : senders) s.join();

    auto c = sim.Counters();
    EXPECT_EQ(c["frames"], sent.load() - lost.load());
    if (t.replaceClients) EXPECT_GE(c["failed-connects"], 1);
    else EXPECT_EQ(c["failed-connects"], 0);
    // A reconnect per failed send at most, and one connect or a refused and a new one each.
    EXPECT_LE(c["connects"], 1 + c["failed-sends"]);
    EXPECT_LE(c["failed-connects"], c["failed-sends"]);
    ASSERT_TRUE(pult.IsConnected());
    // Whatever client is left delivers the answers to the sink.
    sim.FailNextSends(0, 0);
    sim.FailNextConnects(0);
    const auto frames = static_cast<size_t>(c["frames"]);
    chains[0].pDev->SendCommand(16, 58, 0, nullptr, 0, -1);
    EXPECT_NO_THROW(chains[0].pDev->Flush());
    EXPECT_TRUE(lift5.WaitPackets(frames + 1));
    pult.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Bus, TransportReconnectStorm,
                         testing::Values(StormCase{"ServerKeepsTheClient", false}, StormCase{"ClientsReplaced", true}),
                         [](const testing::TestParamInfo<StormCase>& i) { return i.param.name; });

// Clients of a server in process: sends and connects fail on demand, and every client
// records whether it went while a call on it was still running.
struct FakeServer {
    std::atomic<int> failSends{0};       // the next sends fail as on a lost bus connection
    std::atomic<int> failConnects{0};    // the next connects of a client that connected before
    std::atomic<int> clients{0}, connects{0}, failedSends{0}, frames{0}, advised{0};
    std::atomic<int> goneInCall{0};      // clients destroyed while a call on them ran
    std::atomic<int> busySends{0};       // the next sends are refused as on a full bus
    std::atomic<int> refused{0};
    // Runs first in every send, with the send's number from 1; a result other than 0 is the send's.
    std::function<int32_t(int)> onSend;
    std::atomic<int> sends{0};
};

class FakeClient : public ICommSend {
public:
    explicit FakeClient(FakeServer& s) : m_s(s) { ++m_s.clients; }
    ~FakeClient() override
    {
        if (m_inCalls.load() != 0) ++m_s.goneInCall;
        m_alive = 0;
    }
    int32_t Connect(const std::string&, int32_t* defaultNet) override
    {
        Call c(*this);
        if (m_connected.exchange(true) && Take(m_s.failConnects)) return ComResult::kDisconnected;
        ++m_s.connects;
        if (defaultNet) *defaultNet = 1;
        return ComResult::kOk;
    }
    int32_t SendPack(int32_t, uint8_t, int32_t, const uint8_t*) override
    {
        Call c(*this);
        if (m_s.onSend)
            if (const int32_t hr = m_s.onSend(++m_s.sends)) return hr;
        std::this_thread::yield();  // a wider window for a reconnect on another thread
        if (Take(m_s.busySends)) {
            ++m_s.refused;
            return ComResult::kRetryLater;
        }
        if (Take(m_s.failSends)) {
            ++m_s.failedSends;
            return ComResult::kDisconnected;
        }
        ++m_s.frames;
        return ComResult::kOk;
    }
    int32_t Advise(std::shared_ptr<ICommReceive> sink, uint32_t* cookie) override
    {
        Call c(*this);
        std::lock_guard<std::mutex> g(m_mutex);
        *cookie = m_next++;
        m_sinks[*cookie] = std::move(sink);
        ++m_s.advised;
        return ComResult::kOk;
    }
    int32_t Unadvise(uint32_t cookie) override
    {
        Call c(*this);
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_sinks.erase(cookie) == 0) return ComResult::kInvalidArg;
        --m_s.advised;
        return ComResult::kOk;
    }

private:
    struct Call {
        explicit Call(FakeClient& c) : m_c(c)
        {
            EXPECT_EQ(c.m_alive.load(), kAlive) << "a call on a destroyed client";
            ++c.m_inCalls;
        }
        ~Call() { --m_c.m_inCalls; }
        FakeClient& m_c;
    };
    static bool Take(std::atomic<int>& n)
    {
        int v = n.load();
        while (v > 0 && !n.compare_exchange_weak(v, v - 1)) {
        }
        return v > 0;
    }
    static constexpr int kAlive = 0x5AFE;

    FakeServer& m_s;
    std::atomic<int> m_alive{kAlive};
    std::atomic<int> m_inCalls{0};
    std::atomic<bool> m_connected{false};
    std::mutex m_mutex;
    std::map<uint32_t, std::shared_ptr<ICommReceive>> m_sinks;
    uint32_t m_next = 1;
};

TEST(TransportConcurrency, ReplacedClientsOutliveEveryCallOnThem)
{
    TestLogs logs;
    FakeServer server;
    CFlashLoaderPult pult(nullptr, [&server] {
        return std::pair<int32_t, std::shared_ptr<ICommSend>>(ComResult::kOk, std::make_shared<FakeClient>(server));
    });
    ASSERT_TRUE(pult.Connect());
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, lost{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i)
        senders.emplace_back([&] {
            CPult subnet(1);
            while (!stop) {
                CPack frame = StatusFrame();
                try {
                    pult.SendFrame(subnet, frame);
                } catch (const ErrorXML&) {
                    ++lost;
                }
                ++sent;
            }
        });
    for (int r = 0; r < 200; ++r) {
        server.failConnects = 1;  // the next reconnect replaces the client
        server.failSends = 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    for (auto& s : senders) s.join();

    EXPECT_EQ(server.goneInCall.load(), 0);
    EXPECT_GT(server.clients.load(), 1);
    EXPECT_EQ(server.frames.load(), sent.load() - lost.load());
    EXPECT_LE(server.connects.load(), 1 + server.failedSends.load());
    EXPECT_EQ(server.advised.load(), 1) << "the sink stays on the current client only";
    pult.Disconnect();
    EXPECT_EQ(server.advised.load(), 0);
}

CFlashLoaderPult::ClientFactory FakeFactory(FakeServer& server)
{
    return [&server] {
        return std::pair<int32_t, std::shared_ptr<ICommSend>>(ComResult::kOk, std::make_shared<FakeClient>(server));
    };
}

bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Two sends fail on the same client; the second failure comes back only once the first sender
// has reconnected. The second sender sends again on what the first made, and connects nothing.
TEST(TransportConcurrency, ASendThatFailedBeforeAnotherSendersReconnectOnlySendsAgain)
{
    const struct {
        const char* name;
        bool replaceClient;
    } cases[] = {{"the server takes the client again", false}, {"a new client replaces it", true}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        TestLogs logs;
        FakeServer server;
        std::atomic<bool> secondIn{false};
        server.onSend = [&](int n) -> int32_t {
            if (n == 1) {
                if (!WaitUntil([&] { return secondIn.load(); })) return ComResult::kFail;
                return ComResult::kDisconnected;
            }
            if (n == 2) {
                secondIn = true;
                if (!WaitUntil([&] { return server.connects.load() >= 2; })) return ComResult::kFail;
                return ComResult::kDisconnected;
            }
            return 0;
        };
        CFlashLoaderPult pult(nullptr, FakeFactory(server));
        ASSERT_TRUE(pult.Connect());
        if (t.replaceClient) server.failConnects = 1;
        std::atomic<int32_t> results[2] = {{1}, {1}};
        std::vector<std::thread> senders;
        for (int i = 0; i < 2; ++i)
            senders.emplace_back([&, i] {
                CPult subnet(1);
                CPack frame = StatusFrame();
                try {
                    results[i] = pult.SendFrame(subnet, frame);
                } catch (const ErrorXML& e) {
                    results[i] = e.m_nCode;
                }
            });
        for (auto& s : senders) s.join();
        EXPECT_EQ(results[0].load(), 0);
        EXPECT_EQ(results[1].load(), 0);
        EXPECT_EQ(server.connects.load(), 2) << "one connect at the start and one after the failures";
        EXPECT_EQ(server.clients.load(), t.replaceClient ? 2 : 1);
        EXPECT_EQ(server.frames.load(), 2);
        pult.Disconnect();
    }
}

// Calls refused for the bus's limits are made again on the same client, whatever the number of
// senders at once; one that stays refused past the busy wait gives up with that code.
TEST(TransportConcurrency, RefusedSendsWaitOnTheSameClient)
{
    TestLogs logs;
    FakeServer server;
    CFlashLoaderPult pult(nullptr, FakeFactory(server));
    ASSERT_TRUE(pult.Connect());
    server.busySends = 200;
    std::atomic<int> sent{0}, lost{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i)
        senders.emplace_back([&] {
            CPult subnet(1);
            for (int k = 0; k < 10; ++k) {
                CPack frame = StatusFrame();
                try {
                    EXPECT_EQ(pult.SendFrame(subnet, frame), 0);
                    ++sent;
                } catch (const ErrorXML&) {
                    ++lost;
                }
            }
        });
    for (auto& s : senders) s.join();
    EXPECT_EQ(server.refused.load(), 200);
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(server.frames.load(), 160);
    EXPECT_EQ(server.connects.load(), 1);
    EXPECT_EQ(server.clients.load(), 1);

    pult.SetBusyWait(30);
    server.busySends = 1000000;
    CPult subnet(1);
    CPack frame = StatusFrame();
    const CPack before = frame;
    try {
        pult.SendFrame(subnet, frame);
        ADD_FAILURE() << "no exception";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.m_strText, "m_pICommSend->SendPack");
        EXPECT_EQ(e.m_nCode, ComResult::kRetryLater);
    }
    EXPECT_GT(server.refused.load(), 201) << "sent again before giving up";
    EXPECT_EQ(frame.m_nLen, before.m_nLen);
    EXPECT_EQ(server.connects.load(), 1);
    EXPECT_EQ(server.clients.load(), 1);
    EXPECT_TRUE(pult.IsConnected());
    pult.Disconnect();
}
}  // namespace
