// Frames per second through the transport to the simulated communication server and back
// (a lift unit's status request and its answer, one at a time), against a bare QtDBus loop
// that makes the same SendPack call and waits for the same answer signal on the same bus.
//
// Needs a session bus of its own, with nothing else using the simulator's names:
//   dbus-run-session -- build/bench/bench_transport [frames]
#include "Dev.h"
#include "FlashLoaderPult.h"
#include "MesReceiver.h"
#include "ReceiveRoutes.h"
#include "SimHarness.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {
// Receives whatever the routes hand to the one lift unit. OnReceive empties the queue under the
// mutex, adds each message to a running count and wakes any WaitFor, so the count is the total
// number of answers received since the object was built.
class CountingLoader : public CMesReceiver {
public:
    void OnReceive() override
    {
        CMes m;
        std::lock_guard<std::mutex> g(mutex);
        while (m_mesQueue.Pop(m)) ++count;
        cv.notify_all();
    }
    // Blocks until the running total reaches n. Callers pass the round trip's index, because the
    // count is never reset.
    void WaitFor(long n)
    {
        std::unique_lock<std::mutex> g(mutex);
        cv.wait(g, [&] { return count >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
};

class OneLift : public IReceiveRoutes {
public:
    CountingLoader loader;
    CMesReceiver* HubLoader(int, int, int) override { return nullptr; }
    std::vector<CMesReceiver*> LiftLoadersInSlot(int, int, int) override { return {}; }
    // Only the unit at subnet 1, node 3, slot 2, address 5 gets a receiver; answers for any other
    // address find no loader.
    CMesReceiver* LiftLoader(int subnet, int node, int slot, int addr) override
    {
        return subnet == 1 && node == 3 && slot == 2 && addr == 5 ? &loader : nullptr;
    }
};

// Counts ReceivePack signals on a raw QtDBus connection. Its count grows with each answer, just as
// CountingLoader's does.
class BareReceiver : public QObject {
    Q_OBJECT
public:
    long count = 0;
public Q_SLOTS:
    void OnReceivePack(int, const QByteArray&) { ++count; }
};

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns round trips per second through the transport, or 0 if it cannot connect. The first 100
// trips are untimed warm-up, so with frames 750 the trips are numbered 101 to 850 and the timed
// loop's WaitFor targets keep rising with them.
double Transport(long frames)
{
    OneLift routes;
    CFlashLoaderPult pult(&routes);
    if (!pult.Connect()) return 0;
    CDisp::LoaderChain chain = pult.BuildLoaderChain(1, 3, 2, 5);
    // Each trip sends and flushes one command, then waits for the answer, so only one frame is
    // ever in flight.
    auto once = [&](long i) {
        chain.pDev->SendCommand(16, 58, 0, nullptr, 0, -1);
        chain.pDev->Flush();
        routes.loader.WaitFor(i);
    };
    for (long i = 1; i <= 100; ++i) once(i);
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 101; i <= 100 + frames; ++i) once(i);
    const double s = Seconds(t0);
    pult.Disconnect();
    return frames / s;
}

double Bare(long frames)
{
    const QString name = DBusSession::NewConnectionName("bench-bare");
    // Each round uses a connection under a new name, which disconnectFromBus closes at the end of
    // the round.
    QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    BareReceiver r;
    c.connect(QStringLiteral("org.zur.ZeltDrv"), QStringLiteral("/ZeltDrv"), QStringLiteral("org.zur.ZeltDrv.Comm"),
              QStringLiteral("ReceivePack"), &r, SLOT(OnReceivePack(int, QByteArray)));
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.zur.ZeltDrv"), QStringLiteral("/ZeltDrv"),
                                                    QStringLiteral("org.zur.ZeltDrv.Comm"), QStringLiteral("Connect"));
    m << QStringLiteral("bench");
    c.call(m);
    const char frame[] = {0x00, 0x09, 0x3F, 0x3F, 0x00, 0x32, 0x00, 0x3A, 0x01, 0x10};
    QDBusMessage send = QDBusMessage::createMethodCall(QStringLiteral("org.zur.ZeltDrv"), QStringLiteral("/ZeltDrv"),
                                                       QStringLiteral("org.zur.ZeltDrv.Comm"), QStringLiteral("SendPack"));
    send << 1 << QVariant::fromValue(static_cast<uchar>(16)) << QByteArray(frame, sizeof frame);
    auto once = [&](long i) {
        // The call blocks for up to 5000 ms. The answer arrives as a signal delivered through the
        // event loop, so events are processed until the count reaches i.
        c.call(send, QDBus::Block, 5000);
        while (r.count < i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    for (long i = 1; i <= 100; ++i) once(i);
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 101; i <= 100 + frames; ++i) once(i);
    const double rate = frames / Seconds(t0);
    c.disconnect(QStringLiteral("org.zur.ZeltDrv"), QStringLiteral("/ZeltDrv"), QStringLiteral("org.zur.ZeltDrv.Comm"),
                 QStringLiteral("ReceivePack"), &r, SLOT(OnReceivePack(int, QByteArray)));
    QDBusConnection::disconnectFromBus(name);
    return rate;
}
}  // namespace

int main(int argc, char** argv)
{
    // Each of the four rounds uses a quarter of the frames: the default 3000 gives 750 timed round
    // trips per round.
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    zelt::SimProcess sim;
    if (!sim.Error().empty()) {
        std::fprintf(stderr, "bench_transport: %s (run it under dbus-run-session)\n", sim.Error().c_str());
        return 1;
    }
    // Alternating rounds, best of each, so that load on a shared machine hits both alike.
    double bare = 0, transport = 0;
    // Each round runs one pass of each loop and keeps the higher rate of each.
    for (int round = 0; round < 4; ++round) {
        bare = std::max(bare, Bare(frames / 4));
        transport = std::max(transport, Transport(frames / 4));
    }
    std::printf("round trips: %ld each, best of 4 alternating rounds\n", frames / 4);
    std::printf("bare QtDBus loop:  %9.0f frames/s\n", bare);
    std::printf("transport:         %9.0f frames/s\n", transport);
    // Example: with bare 2000 and transport 1600 frames/s, the ratio is 0.800 and the overhead is
    // 2000/1600 − 1 = 25 %.
    std::printf("transport / bare:  %9.3f (overhead %.1f %%)\n", transport / bare, (bare / transport - 1) * 100);
    return 0;
}

#include "bench_transport.moc"
