// The transport on a bus that lets one connection wait for fewer replies than there are senders,
// against a server whose SendPack replies come late: many senders at once would fill the
// client's connection, and the bus would refuse every call beyond its limit, while the
// connection and the server are fine.
#include "BusDaemon.h"
#include "ComObject.h"
#include "ComServerTable.h"
#include "Dev.h"
#include "ErrorXML.h"
#include "FlashLoaderPult.h"
#include "SimHarness.h"
#include "TestServices.h"
#include "TransportFakes.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kReplyLimit = 40;
constexpr int kSenders = 64;
constexpr int kFramesEach = 4;

struct CallCounts {
    std::atomic<int> refused{0};  // calls the bus refused
    std::atomic<int> inCall{0}, mostInCall{0};
};

// The bus client of the program, counting its calls.
class CountingClient : public ICommSend {
public:
    CountingClient(std::shared_ptr<ICommSend> inner, CallCounts& counts) : m_inner(std::move(inner)), m_counts(counts) {}
    int32_t Connect(const std::string& client, int32_t* defaultNet) override { return m_inner->Connect(client, defaultNet); }
    int32_t SendPack(int32_t subnet, uint8_t kind, int32_t length, const uint8_t* bytes) override
    {
        const int now = ++m_counts.inCall;
        for (int most = m_counts.mostInCall.load(); now > most && !m_counts.mostInCall.compare_exchange_weak(most, now);) {
        }
        const int32_t hr = m_inner->SendPack(subnet, kind, length, bytes);
        --m_counts.inCall;
        if (hr == ComResult::kRetryLater) ++m_counts.refused;
        return hr;
    }
    int32_t Advise(std::shared_ptr<ICommReceive> sink, uint32_t* cookie) override { return m_inner->Advise(std::move(sink), cookie); }
    int32_t Unadvise(uint32_t cookie) override { return m_inner->Unadvise(cookie); }

private:
    std::shared_ptr<ICommSend> m_inner;
    CallCounts& m_counts;
};

class TransportFullBus : public testing::Test {
protected:
    void SetUp() override
    {
        // libdbus reads the session bus's address once per process.
        if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "needs a process that has not used the bus yet";
        const std::string address = "unix:path=/tmp/kavrex-full-bus-" + std::to_string(::getpid());
        session = std::make_unique<SessionBusAddress>(address);
        daemon = std::make_unique<BusDaemon>(address, std::map<std::string, int>{{"max_replies_per_connection", kReplyLimit}});
        ASSERT_TRUE(daemon->Ready());
        sim = std::make_unique<zelt::SimProcess>(std::string(zelt::kDefaultScenario) + "send-delay 20\n");
        ASSERT_EQ(sim->Error(), "");
    }
    void TearDown() override
    {
        sim.reset();
        daemon.reset();
        session.reset();
    }
    CFlashLoaderPult::ClientFactory CountingFactory()
    {
        return [this]() -> std::pair<int32_t, std::shared_ptr<ICommSend>> {
            ComObjectResult r = CreateComObject(CLSID_Comm, IID_ICommSend);
            auto* send = dynamic_cast<ICommSend*>(r.pInterface.get());
            if (r.hr < 0 || !send) return {r.hr < 0 ? r.hr : ComResult::kNoInterface, nullptr};
            ++clients;
            return {r.hr, std::make_shared<CountingClient>(std::shared_ptr<ICommSend>(r.pInterface, send), counts)};
        };
    }

    std::unique_ptr<SessionBusAddress> session;
    std::unique_ptr<BusDaemon> daemon;
    std::unique_ptr<zelt::SimProcess> sim;
    std::atomic<int> clients{0};
    CallCounts counts;
};

TEST_F(TransportFullBus, SendersBeyondTheBusLimitWaitTheirTurnOnTheSameClient)
{
    TestLogs logs;
    FakeRoutes routes;
    FakeLoader lift5;
    routes.lifts[{1, 3, 2, 5}] = &lift5;
    CFlashLoaderPult pult(&routes, CountingFactory());
    ASSERT_TRUE(pult.Connect());
    std::vector<CDisp::LoaderChain> chains;
    for (int i = 0; i < kSenders; ++i) chains.push_back(pult.BuildLoaderChain(1, 3, 2, 5));

    std::atomic<int> waiting{kSenders}, sent{0};
    std::mutex m;
    std::vector<int32_t> failures;
    std::vector<std::thread> senders;
    for (auto& c : chains)
        senders.emplace_back([&] {
            // All at once, so that the connection fills up.
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int k = 0; k < kFramesEach; ++k) {
                try {
                    c.pDev->SendCommand(16, 58, 0, nullptr, 0, -1);
                    c.pDev->Flush();
                    ++sent;
                } catch (const ErrorXML& e) {
                    std::lock_guard<std::mutex> g(m);
                    failures.push_back(e.m_nCode);
                }
            }
        });
    for (auto& t : senders) t.join();

    EXPECT_GT(counts.mostInCall.load(), kReplyLimit) << "the senders never called at once beyond the bus's limit";
    // The client keeps its calls within what the bus grants; none is refused, and a full
    // connection is no lost server: no client replaced, no connect again.
    EXPECT_EQ(counts.refused.load(), 0);
    auto c = sim->Counters();
    EXPECT_EQ(c["connects"], 1);
    EXPECT_EQ(clients.load(), 1);
    EXPECT_TRUE(failures.empty()) << failures.size() << " sends gave up, the first with " << failures.front();
    EXPECT_EQ(c["frames"], sent.load());
    EXPECT_EQ(sent.load(), kSenders * kFramesEach);
    EXPECT_TRUE(lift5.WaitPackets(static_cast<size_t>(sent.load()))) << "every frame sent was answered";
    EXPECT_TRUE(logs.ErrorLines().empty());
    pult.Disconnect();
}
}  // namespace
