// Loads a 64 KiB image into one fake lift unit whose answers come after a fixed latency, and
// compares the time with the protocol's bound: one round trip per fragment, the page-state
// and descriptor requests, and the pause the lift unit needs after the page state.
// Usage: bench_page_load [latency_ms]
#include "BenchImage.h"
#include "Clock.h"
#include "FakeNetwork.h"
#include "FirmwareEntry.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "Page.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
bool WaitIdle(const CPage& page)
{
    while (page.m_dwThreadId.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    const int latency = argc > 1 ? std::atoi(argv[1]) : 5;
    const int bytes = 64 * 1024, fragments = bytes / 32;
    FirmwareEntry entry;
    if (!MakeBenchImage(bytes, entry)) return 1;

    const IapTiming timing;  // the devices' own values
    FakeNetwork net;
    const LiftAddress address(1, 2, 3, 4);
    SimDevice& device = net.AddLift(address);
    LiftDevice record;
    record.m_info.m_liftAddress = address;
    CLiftLoader loader(&record, net, timing);
    net.Attach(&loader);
    net.With([&] {
        device.latencyMs = latency;
        device.pages[2].state = 0x55;
        return 0;
    });
    record.m_info.m_pLoadEntry = &entry;
    record.m_info.m_nTargetPage = 2;
    record.m_info.m_nPageCount = 2;

    const uint64_t start = TickMs();
    loader.StartLoad();
    WaitIdle(loader.m_pages[2]);
    const uint64_t took = TickMs() - start;
    net.Detach(&loader);

    const bool ok = !record.m_info.m_bFailed && net.With([&] { return device.pages[2].data.size(); }) == size_t(bytes);
    const double bound = double(fragments + 2) * latency + timing.nLoadStateSettleMs;
    std::printf("image %d bytes, %d fragments, answer latency %d ms\n", bytes, fragments, latency);
    std::printf("load %s in %llu ms; protocol bound %.0f ms; ratio bound/measured %.3f (goal >= 0.9)\n",
                ok ? "done" : "FAILED", static_cast<unsigned long long>(took), bound, took ? bound / double(took) : 0.0);
    return ok ? 0 : 1;
}
