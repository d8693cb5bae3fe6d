// The bus client against the simulated communication server on the test's session bus.
#include "BusDaemon.h"
#include "DBusCommClient.h"
#include "DBusSession.h"
#include "DBusTextClient.h"
#include "SimHarness.h"
#include "SystemError.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;

// Status request to lift unit 5 behind 1:3:2, and the simulator's answer to it.
const Bytes kStatusRequest = {0x00, 0x09, 0x3F, 0x3F, 0x00, 0x32, 0x00, 0x3A, 0x01, 0x10};
// The simulated lift unit's status of format 2: type 5, IAP, type code 9, platform 1, version 2.1.3.
const Bytes kStatusAnswer = {0x00, 0x1F, 0x00, 0x32, 0x3F, 0x3F, 0x00, 0x1A, 0x01, 0x10, 0x05, 0x00, 0x10, 0x09, 0x00, 0x00,
                             0x01, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Module parameters (IAP request kind 1) to the same lift unit, on port 17.
const Bytes kIapRequest = {0x00, 0x0D, 0x3F, 0x3F, 0x00, 0x32, 0x00, 0x3A, 0x21, 0x11, 0x01, 0x00, 0x00, 0x00};
// The result the tests expect when a send cannot reach the server: the send-fail fault below is
// given this same value in its text, and a send made while nobody owns the name returns it too.
constexpr int32_t kDisconnected = static_cast<int32_t>(0x80010108);

// Records every frame and note the client delivers, with the delivering thread, under one mutex;
// both waits share one condition variable and give up after 5 seconds. Counts are cumulative since
// construction, so a wait for n frames includes all earlier ones.
class RecordingSink : public ICommReceive {
public:
    // Optional hook run on the delivering thread before the frame is recorded and outside the
    // sink's mutex, so a hook may block or send again; a frame shows in Frames() only after its
    // hook returns.
    std::function<void()> onFrame;
    // Copies length bytes into its own vector, so nothing recorded points into the caller's
    // buffer; the thread id lets a test see that delivery left the test thread.
    int32_t ReceivePack(int32_t subnet, int32_t length, const uint8_t* bytes) override
    {
        if (onFrame) onFrame();
        std::lock_guard<std::mutex> g(m_mutex);
        m_frames.push_back({subnet, Bytes(bytes, bytes + length)});
        m_threads.push_back(std::this_thread::get_id());
        // Wakes both WaitFrames and WaitNotes; each rechecks its own predicate, so a note never
        // satisfies a wait for frames.
        m_cv.notify_all();
        return 0;
    }
    int32_t Notify(int32_t value) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_notes.push_back(value);
        m_cv.notify_all();
        return 0;
    }
    bool WaitFrames(size_t n)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        // Returns false on timeout; the predicate also guards against spurious wake-ups.
        return m_cv.wait_for(g, std::chrono::seconds(5), [&] { return m_frames.size() >= n; });
    }
    bool WaitNotes(size_t n)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cv.wait_for(g, std::chrono::seconds(5), [&] { return m_notes.size() >= n; });
    }
    // Returns a copy taken under the lock, so a test can index it while delivery goes on in
    // another thread.
    std::vector<std::pair<int, Bytes>> Frames()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_frames;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_threads;
    }
    std::vector<int> Notes()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_notes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::pair<int, Bytes>> m_frames;
    std::vector<std::thread::id> m_threads;
    std::vector<int> m_notes;
};

// Each test gets a fresh simulator and a client that is opened, has the sink advised and is
// connected. Reset after that connect zeroes the counters and the request log, so each test sees
// only its own requests.
class DBusClient : public testing::Test {
protected:
    void SetUp() override
    {
        // An empty error text means the simulator started; any ASSERT failing here stops the test
        // before its body runs.
        ASSERT_EQ(sim.Error(), "");
        ASSERT_EQ(client.Open(), 0);
        // The cookie is kept for the tests that unadvise this sink.
        ASSERT_EQ(client.Advise(sink, &cookie), 0);
        ASSERT_EQ(client.Connect("Kavrex", nullptr), 0);
        sim.Reset();
    }
    // Sends the whole vector as one frame, its size as the length.
    int32_t Send(int subnet, uint8_t kind, const Bytes& f)
    {
        return client.SendPack(subnet, kind, static_cast<int32_t>(f.size()), f.data());
    }
    // Declared before the client, so the simulator is built first and destroyed last.
    zelt::SimProcess sim;
    DBusCommClient client;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    uint32_t cookie = 0;
};

TEST_F(DBusClient, ConnectReturnsTheDefaultSubnetAndIsLogged)
{
    int32_t net = -1;
    // A second connect after SetUp's: the counter of 1 is this one, since Reset came after the
    // first.
    EXPECT_EQ(client.Connect("Kavrex", &net), 0);
    EXPECT_EQ(net, 1);
    EXPECT_EQ(sim.Counters()["connects"], 1);  // counted since the reset after SetUp's connect
    EXPECT_EQ(sim.RequestLog().at(0), "connect Kavrex");
}

TEST_F(DBusClient, FrameArrivesByteForByteAndTheAnswerComesBackOnTheReceiveThread)
{
    EXPECT_EQ(Send(1, 16, kStatusRequest), 0);
    ASSERT_TRUE(sink->WaitFrames(1));
    EXPECT_EQ(sink->Frames()[0], std::make_pair(1, kStatusAnswer));
    // The answer is delivered on a thread other than the test's own.
    EXPECT_NE(sink->Threads()[0], std::this_thread::get_id());
    // The log shows the frame from its third byte on, after the subnet, kind, device pair and
    // command the simulator read from it.
    EXPECT_EQ(sim.RequestLog().at(0), "subnet 1 kind 16 to 3:2 cmd 58: 3F 3F 00 32 00 3A 01 10");
    EXPECT_EQ(sim.Counters()["packets"], 1);
}

// Each bad frame differs from the good status request in one place: the first byte, the kind, the
// frame cut to six bytes, the second byte, byte 8, byte 3, or the subnet. Reset before each case
// makes the named counter exactly 1 and shows that nothing was counted as a packet or answered.
TEST_F(DBusClient, SimulatorCountsEveryKindOfBadFrame)
{
    const struct {
        const char* counter;
        int subnet;
        uint8_t kind;
        Bytes frame;
    } cases[] = {
        {"bad-header", 1, 16, {0x01, 0x09, 0x3F, 0x3F, 0x00, 0x32, 0x00, 0x3A, 0x01, 0x10}},
        {"bad-kind", 1, 15, kStatusRequest},
        {"bad-length", 1, 16, {0x00, 0x05, 0x3F, 0x3F, 0x00, 0x32}},
        {"bad-length", 1, 16, {0x00, 0x0A, 0x3F, 0x3F, 0x00, 0x32, 0x00, 0x3A, 0x01, 0x10}},
        {"bad-symbol", 1, 16, {0x00, 0x09, 0x3F, 0x3F, 0x00, 0x32, 0x00, 0x3A, 0x41, 0x10}},
        {"bad-source", 1, 16, {0x00, 0x09, 0x3F, 0x3E, 0x00, 0x32, 0x00, 0x3A, 0x01, 0x10}},
        {"bad-subnet", 9, 16, kStatusRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        sim.Reset();
        EXPECT_EQ(Send(c.subnet, c.kind, c.frame), 0);
        auto counters = sim.Counters();
        EXPECT_EQ(counters[c.counter], 1);
        EXPECT_EQ(counters["packets"], 0);
        EXPECT_EQ(counters["answers"], 0);
    }
    // No bad frame was answered, so the one frame the sink receives is this request's answer.
    Send(1, 16, kStatusRequest);  // the one good frame is the only one answered
    ASSERT_TRUE(sink->WaitFrames(1));
    EXPECT_EQ(sink->Frames().size(), 1u);
}

TEST_F(DBusClient, SignalFromAConnectionThatDoesNotOwnTheNameIsDropped)
{
    // The foreign signal goes out first: had it not been dropped, frame 0 would carry subnet 1
    // rather than 2.
    sim.EmitForeign(1, kStatusAnswer);
    sim.EmitFrame(2, kStatusAnswer);
    ASSERT_TRUE(sink->WaitFrames(1));
    ASSERT_EQ(sink->Frames().size(), 1u);
    EXPECT_EQ(sink->Frames()[0].first, 2);
}

TEST_F(DBusClient, NotifyIsDelivered)
{
    sim.SendNotify(7);
    ASSERT_TRUE(sink->WaitNotes(1));
    EXPECT_EQ(sink->Notes(), std::vector<int>{7});
}

TEST_F(DBusClient, InjectedFailuresAreTheServersResult)
{
    // The next two sends return the given code without reaching the server's handling; the third
    // passes, and only the injected failures are counted.
    sim.FailNextSends(2, static_cast<int32_t>(0x80004005));
    EXPECT_EQ(Send(1, 16, kStatusRequest), static_cast<int32_t>(0x80004005));
    EXPECT_EQ(Send(1, 16, kStatusRequest), static_cast<int32_t>(0x80004005));
    EXPECT_EQ(Send(1, 16, kStatusRequest), 0);
    EXPECT_EQ(sim.Counters()["failed-sends"], 2);
}

// The communication server's faults at a device's n-th IAP request.
TEST_F(DBusClient, SendFailFaultFailsTheSendsOfOneRequestOnly)
{
    // Fault on lift 1:3:2:5 at its second IAP request: the next two IAP sends fail. Trace: IAP 1
    // passes, IAP 2 fails, the status request passes, the next IAP fails, then two pass. The
    // device sees three IAP requests and the sink gets four answers.
    ASSERT_EQ(sim.SetFault(1, 3, 2, 5, 2, "send-fail", "2 0x80010108"), "");
    EXPECT_EQ(Send(1, 16, kIapRequest), 0);
    EXPECT_EQ(Send(1, 16, kIapRequest), kDisconnected);
    EXPECT_EQ(Send(1, 16, kStatusRequest), 0);  // not an IAP request: it passes
    EXPECT_EQ(Send(1, 16, kIapRequest), kDisconnected);
    EXPECT_EQ(Send(1, 16, kIapRequest), 0);
    EXPECT_EQ(Send(1, 16, kIapRequest), 0);
    ASSERT_TRUE(sink->WaitFrames(4));
    EXPECT_EQ(sim.DeviceCounters(1, 3, 2, 5).iapRequests, 3);  // the failed sends never reached it
    EXPECT_EQ(sim.Counters()["failed-sends"], 2);
}

TEST_F(DBusClient, ForgedAnswersGoOutAheadOfTheDevicesOwn)
{
    // An invalid-frame fault at the first IAP request and a foreign-signal fault at the second.
    ASSERT_EQ(sim.SetFault(1, 3, 2, 5, 1, "emit-invalid"), "");
    ASSERT_EQ(sim.SetFault(1, 3, 2, 5, 2, "emit-foreign"), "");
    EXPECT_EQ(Send(1, 16, kIapRequest), 0);
    EXPECT_EQ(Send(1, 16, kIapRequest), 0);
    // The client drops the signal whose frame is a string and the foreign one; the five broken
    // frames are the receiver's to drop.
    ASSERT_TRUE(sink->WaitFrames(7));
    const auto frames = sink->Frames();
    ASSERT_EQ(frames.size(), 7u);
    // The device pair, then kind 1 with the error bit, page 0, fragment 0, error code 6.
    const Bytes forged = {0x21, 0x11, 0x21, 0x00, 0x00, 0x00, 0x06};
    for (size_t i = 0; i < 5; ++i) {
        const Bytes& f = frames[i].second;
        // Searched anywhere in the frame rather than at a fixed offset.
        EXPECT_NE(std::search(f.begin(), f.end(), forged.begin(), forged.end()), f.end()) << "frame " << i;
    }
    // In the device's own answers byte 10 is plain kind 1, where the forged frames carry it with
    // the error bit.
    for (size_t i = 5; i < 7; ++i) EXPECT_EQ(frames[i].second.at(10), 0x01) << "the device's own answer " << i;
    auto c = sim.Counters();
    EXPECT_EQ(c["emitted-invalid"], 6);
    EXPECT_EQ(c["emitted-foreign"], 1);
    EXPECT_EQ(sim.DeviceCounters(1, 3, 2, 5).iapRequests, 2);
}

TEST_F(DBusClient, RestartForgetsTheClientsAndHandsTheNameToANewOwner)
{
    const QString name = QStringLiteral("org.zur.ZeltDrv");
    // A separate named connection asks who owns the name, apart from the client's own connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-owner"));
    const QString before = bus.interface()->serviceOwner(name).value();
    ASSERT_EQ(sim.SetFault(1, 3, 2, 5, 1, "restart"), "");
    // The restart fault fires on this request; the send returns the same result the client gets
    // from a server it has not connected to.
    EXPECT_EQ(Send(1, 16, kIapRequest), static_cast<int32_t>(0x8000FFFF));
    const QString after = bus.interface()->serviceOwner(name).value();
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
    // The new owner does not know the client until Connect is called again; both refused sends are
    // counted as not-connected.
    EXPECT_EQ(Send(1, 16, kIapRequest), static_cast<int32_t>(0x8000FFFF));  // still a stranger to it
    EXPECT_EQ(client.Connect("Kavrex", nullptr), 0);
    EXPECT_EQ(Send(1, 16, kIapRequest), 0);
    // Answers and notes now come from the new owner, and the client takes them.
    ASSERT_TRUE(sink->WaitFrames(1));
    sim.SendNotify(4);
    ASSERT_TRUE(sink->WaitNotes(1));
    auto c = sim.Counters();
    EXPECT_EQ(c["restarts"], 1);
    EXPECT_EQ(c["not-connected"], 2);
    // Only the request sent after the reconnect is counted at the device.
    EXPECT_EQ(sim.DeviceCounters(1, 3, 2, 5).iapRequests, 1);
    // The local handle is released before disconnectFromBus, so no copy of the named connection is
    // left in use afterwards.
    bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("test-owner"));
}

TEST_F(DBusClient, CallbackMaySendOnTheSameClient)
{
    // Starts at 1 so that 0 proves the inner send ran and succeeded.
    std::atomic<int32_t> inner{1};
    std::atomic<bool> once{false};
    sink->onFrame = [&] {
        // The exchange lets only the first delivery send, so the inner request's own answer does
        // not start another.
        if (!once.exchange(true)) inner = Send(1, 16, kStatusRequest);
    };
    Send(1, 16, kStatusRequest);
    // Two frames: the outer answer and the answer to the send made on the delivering thread; had
    // that send blocked the delivery, the wait would time out.
    ASSERT_TRUE(sink->WaitFrames(2));  // the answer to the send made inside the callback
    EXPECT_EQ(inner.load(), 0);
}

TEST_F(DBusClient, NoFrameReachesTheSinkAfterUnadvise)
{
    EXPECT_EQ(client.Unadvise(cookie), 0);
    // A cookie works once: unadvising it a second time fails.
    EXPECT_NE(client.Unadvise(cookie), 0);
    auto other = std::make_shared<RecordingSink>();
    uint32_t c2 = 0;
    ASSERT_EQ(client.Advise(other, &c2), 0);
    Send(1, 16, kStatusRequest);
    // Waiting on the new sink lets the answer be delivered before the old sink is checked as
    // empty.
    ASSERT_TRUE(other->WaitFrames(1));
    EXPECT_TRUE(sink->Frames().empty());
}

TEST_F(DBusClient, ANewOwnerOfTheNameIsFollowed)
{
    // Stopping the simulator leaves the name with no owner.
    sim.Stop();
    EXPECT_EQ(Send(1, 16, kStatusRequest), static_cast<int32_t>(0x80010108));  // nobody owns the name
    ASSERT_EQ(sim.Start(), "");
    // After the restart the client reaches the new owner, but sends fail until it connects again.
    EXPECT_EQ(Send(1, 16, kStatusRequest), static_cast<int32_t>(0x8000FFFF));  // not connected to this server
    EXPECT_EQ(client.Connect("Kavrex", nullptr), 0);
    EXPECT_EQ(Send(1, 16, kStatusRequest), 0);
    ASSERT_TRUE(sink->WaitFrames(1));
    EXPECT_EQ(sink->Frames()[0].second, kStatusAnswer);
}

TEST_F(DBusClient, TextServersReturnTheScenarioDocuments)
{
    DBusTextClient mng(*FindComServer(CLSID_ZeltMng));
    DBusTextClient disp(*FindComServer(CLSID_ZeltDisp));
    ASSERT_EQ(mng.Open(), 0);
    ASSERT_EQ(disp.Open(), 0);
    std::string config, geography, wrong;
    // The configuration comes from the management server and the geography from the display
    // server; asking the management server for geography fails.
    EXPECT_EQ(mng.GetConfig(&config), 0);
    EXPECT_NE(config.find("<Slot Number=\"2\" TypSlot=\"1\">"), std::string::npos);
    EXPECT_NE(config.find("<Dev Addr=\"6\"/>"), std::string::npos);
    EXPECT_EQ(disp.GetGeography(&geography), 0);
    EXPECT_NE(geography.find("Name=\"Лифт 6\""), std::string::npos);
    EXPECT_EQ(mng.GetGeography(&wrong), static_cast<int32_t>(0x80004002));
}
// Unadvise must block until the callback in progress returns, so the sink may be destroyed right
// after it. The callback holds the delivery until the releaser thread sets release about 100 ms
// after Unadvise is called; returned is true afterwards only if Unadvise waited.
TEST_F(DBusClient, UnadviseWaitsForTheCallbackInProgress)
{
    std::mutex m;
    std::condition_variable cv;
    bool inCallback = false, release = false, returned = false;
    sink->onFrame = [&] {
        std::unique_lock<std::mutex> g(m);
        inCallback = true;
        cv.notify_all();
        // The wait gives up the mutex, so the test thread and the releaser can take it.
        cv.wait(g, [&] { return release; });
        returned = true;
    };
    Send(1, 16, kStatusRequest);
    {
        std::unique_lock<std::mutex> g(m);
        // Unadvise is called only once the callback has been entered; otherwise there would be no
        // callback in progress to wait for.
        ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(5), [&] { return inCallback; }));
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> g(m);
        release = true;
        cv.notify_all();
    });
    EXPECT_EQ(client.Unadvise(cookie), 0);
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_TRUE(returned);  // the sink may be destroyed now
    }
    releaser.join();
}

TEST_F(DBusClient, ScenariosAreCheckedAndGeneratedOnesLoad)
{
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "line 0: empty scenario"},
        {"zelt-scenario 2\n", "line 1: unsupported version 2"},
        {"zelt-scenario 1\nhub 1 3 2\n", "line 2: unknown subnet 1"},
        {"zelt-scenario 1\nsubnet 1\nslot 1 3 16\n", "line 3: node 0..255, slot 0..15"},
        {"zelt-scenario 1\nsubnet 1\nlift 1 3 2 5\n", "line 3: lift in an unknown slot"},
        {"zelt-scenario 1\nsubnet 1\nslot 1 3 2\nlift 1 3 2 5\nlift 1 3 2 5\n", "line 5: lift given twice"},
        {"zelt-scenario 1\nanswer markers 9\n", "line 2: markers 0..8"},
        {"zelt-scenario 1\nbogus\n", "line 2: unknown keyword bogus"},
        {"zelt-scenario 1\nsend-delay -1\n", "line 2: send-delay 0..60000"},
        {"zelt-scenario 1\nsend-delay\n", "line 2: send-delay 0..60000"},
        // Device statements apply to the lift unit or node device declared last.
        {"zelt-scenario 1\nsubnet 1\nslot 1 3 2\ndevice format=1\n", "line 4: device needs a lift or hub before it"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\ndevice format=4\n", "line 4: format 1..3"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\ndevice speed=4\n", "line 4: unknown device option speed"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\ndevice latency\n", "line 4: expected key=value, got latency"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\npage 9 size=4\n", "line 4: page 1..8"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\npage 2 version=1.2\n", "line 4: version needs a.b.c"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\nfault 1 error\n", "line 4: bad fault error"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\nfault 1 melt 2\n", "line 4: bad fault melt 2"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\nfault 1 send-fail 3\n", "line 4: bad fault send-fail 3"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\nfault 1 send-fail 0 0x80004005\n",
         "line 4: bad fault send-fail 0 0x80004005"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\nfault 1 send-fail 2 5\n", "line 4: bad fault send-fail 2 5"},
        {"zelt-scenario 1\nsubnet 1\nhub 1 3 2\nfault 1 restart now\n", "line 4: bad fault restart now"},
    };
    // The text is printed with the failure to show which case failed.
    for (const auto& c : bad) EXPECT_EQ(sim.Load(c.text), c.error) << c.text;

    std::string generated;
    FILE* p = ::popen(KAVREX_ZELT_GEN " 2 3 16 10", "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    // Reads the generator's output until fread returns 0; pclose returning 0 means the generator
    // exited with status 0.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) generated.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
    ASSERT_EQ(sim.Load(generated), "");
    DBusTextClient mng(*FindComServer(CLSID_ZeltMng));
    ASSERT_EQ(mng.Open(), 0);
    std::string config;
    ASSERT_EQ(mng.GetConfig(&config), 0);
    size_t slots = 0, devs = 0;
    // The index moves one past each match, so a tag is never counted twice.
    for (size_t i = 0; (i = config.find("<Slot ", i)) != std::string::npos; ++i) ++slots;
    for (size_t i = 0; (i = config.find("<Dev ", i)) != std::string::npos; ++i) ++devs;
    // The expected counts are products of the generator's arguments: 2·3·16 slots and 10 devices
    // for each slot.
    EXPECT_EQ(slots, 2u * 3 * 16);
    EXPECT_EQ(devs, 2u * 3 * 16 * 10);
}
}  // namespace

TEST(DBusClientAbsent, MissingServiceFailsAtOnceWithAText)
{
    // Held for the whole test, so no simulator is on the bus during it.
    zelt::BusLock lock;  // no simulator of another test holds the names meanwhile
    ASSERT_TRUE(lock.Locked());
    DBusCommClient client;
    const int32_t hr = client.Open();
    // Open fails with this result instead of waiting; the error-text lookup has a text for it.
    EXPECT_EQ(hr, static_cast<int32_t>(0x80080005));
    EXPECT_EQ(SystemErrorText(hr), "Сервер не найден на шине D-Bus");
    DBusTextClient mng(*FindComServer(CLSID_ZeltMng));
    EXPECT_EQ(mng.Open(), static_cast<int32_t>(0x80080005));
    EXPECT_EQ(FindComServer("{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_NE(FindComServer("{5c906377-7dcf-4390-8a90-4d536d726f0e}"), nullptr);
}

// What a failed reply of the bus or the server tells the caller. A call the bus refused for its
// own limits is no lost connection: the caller must not replace its client for it.
TEST(DBusErrorResult, EachBusErrorHasItsResult)
{
    // Limit and memory errors map to retry-later, timeouts to timeout, unknown-method and
    // bad-argument errors to no-interface; any other name, including one that is not a bus error,
    // maps to disconnected.
    const struct {
        const char* error;
        int32_t result;
    } cases[] = {
        {"org.freedesktop.DBus.Error.LimitsExceeded", ComResult::kRetryLater},
        {"org.freedesktop.DBus.Error.NoMemory", ComResult::kRetryLater},
        {"org.freedesktop.DBus.Error.Disconnected", ComResult::kDisconnected},
        {"org.freedesktop.DBus.Error.ServiceUnknown", ComResult::kDisconnected},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", ComResult::kDisconnected},
        {"org.freedesktop.DBus.Error.AccessDenied", ComResult::kDisconnected},
        {"org.freedesktop.DBus.Error.Failed", ComResult::kDisconnected},
        {"org.example.NotABusError", ComResult::kDisconnected},
        {"org.freedesktop.DBus.Error.NoReply", ComResult::kTimeout},
        {"org.freedesktop.DBus.Error.Timeout", ComResult::kTimeout},
        {"org.freedesktop.DBus.Error.UnknownMethod", ComResult::kNoInterface},
        {"org.freedesktop.DBus.Error.InvalidArgs", ComResult::kNoInterface},
    };
    // Only the error name is varied; the message text is the same "x" for every case.
    for (const auto& c : cases)
        EXPECT_EQ(DBusSession::ErrorResult(QDBusMessage::createError(QLatin1String(c.error), QStringLiteral("x"))), c.result)
            << c.error;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("a.b"), QStringLiteral("/"), QString(), QStringLiteral("M"));
    // A normal reply, here one carrying the value 1, maps to success.
    EXPECT_EQ(DBusSession::ErrorResult(call.createReply(QVariant(1))), ComResult::kOk);
    // The texts are registered before the retry-later text is looked up.
    RegisterComErrorTexts();
    EXPECT_EQ(SystemErrorText(ComResult::kRetryLater), "Шина D-Bus перегружена и отклонила вызов; повторите позже");
}

// A bus that lets one connection wait for two replies, and a server that replies late: the call
// beyond the two is refused by the bus, and the client stays usable.
TEST(DBusClientFullBus, CallsBeyondTheLimitAreRefusedToRetryLater)
{
    // libdbus reads the session bus's address once per process.
    if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "needs a process that has not used the bus yet";
    // The process id in the socket path keeps concurrent test processes off each other's bus.
    const std::string address = "unix:path=/tmp/kavrex-full-bus-" + std::to_string(::getpid());
    SessionBusAddress session(address);
    // The daemon lets one connection wait for two replies at a time.
    BusDaemon daemon(address, {{"max_replies_per_connection", 2}});
    ASSERT_TRUE(daemon.Ready());
    {
        // The 500 ms send delay keeps the first two calls waiting, so a third call made meanwhile
        // goes over the limit.
        zelt::SimProcess sim(std::string(zelt::kDefaultScenario) + "send-delay 500\n");
        ASSERT_EQ(sim.Error(), "");
        DBusCommClient client;
        auto sink = std::make_shared<RecordingSink>();
        uint32_t cookie = 0;
        ASSERT_EQ(client.Open(), 0);
        ASSERT_EQ(client.Advise(sink, &cookie), 0);
        ASSERT_EQ(client.Connect("Kavrex", nullptr), 0);

        constexpr int kCalls = 3;
        std::atomic<int> waiting{kCalls};
        // Starts at 1, neither success nor retry-later, so a call that never stored its result
        // counts as neither.
        std::vector<int32_t> results(kCalls, 1);
        std::vector<std::thread> callers;
        for (int i = 0; i < kCalls; ++i)
            callers.emplace_back([&, i] {
                // A spin barrier: each thread counts itself down and waits for the others, so all
                // three calls start together.
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                results[i] = client.SendPack(1, 16, static_cast<int32_t>(kStatusRequest.size()), kStatusRequest.data());
            });
        for (auto& t : callers) t.join();
        const auto passed = std::count(results.begin(), results.end(), 0);
        const auto refused = std::count(results.begin(), results.end(), ComResult::kRetryLater);
        EXPECT_EQ(passed + refused, kCalls);
        // At least rather than exactly, since thread scheduling decides which calls are refused;
        // the first check makes each result one of the two.
        EXPECT_GE(passed, 2);
        EXPECT_GE(refused, 1);
        // Refused calls never reached the simulator: only passed calls are counted as frames.
        EXPECT_EQ(sim.Counters()["frames"], passed);
        // The same client, without a connect again, once the replies are in.
        EXPECT_EQ(client.SendPack(1, 16, static_cast<int32_t>(kStatusRequest.size()), kStatusRequest.data()), 0);
        // Answers to the passed calls plus the one just sent; the connect count stays 1, so the
        // client was not connected again.
        EXPECT_TRUE(sink->WaitFrames(static_cast<size_t>(passed) + 1));
        EXPECT_EQ(sim.Counters()["connects"], 1);
    }
}
