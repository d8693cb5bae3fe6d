// A whole run of the worker over 200 lift units of the in-process fake network (40 slots of
// five, busy limit 10, a fixed answer latency): initialisation, the start button, the update with
// activation. Its wall time is set against the scheduling bound: every unit's protocol time,
// measured on a unit of its own driven directly, shared out over the busy limit (the slots,
// five units each, bind less). Also the worker's CPU time against the wall time.
// Usage: bench_run_worker [latency_ms]
#include "BenchImage.h"
#include "BenchRunWindow.h"
#include "Clock.h"
#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "FakeNetwork.h"
#include "FileHash.h"
#include "FirmwareCache.h"
#include "FirmwareCatalog.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "UpdateRun.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

namespace {
constexpr int kDevices = 200, kPerSlot = 5, kBusyLimit = 10, kImageBytes = 4096;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The port, noting the worker's CPU time at every pass.
class TimedWindow : public BenchRunWindow {
public:
    using BenchRunWindow::BenchRunWindow;
    void UpdateStatusLine() override { workerCpuMs.store(ThreadCpuMs()); }
    std::atomic<double> workerCpuMs{0};
};

void WaitIdle(const CPage& page)
{
    while (page.m_dwThreadId.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

IapTiming BenchTiming()
{
    IapTiming t;  // the devices' waits, their pauses a tenth
    t.nEraseSettleMs /= 10;
    t.nLoadStateSettleMs /= 10;
    t.nRefreshStateSettleMs /= 10;
    t.nActivateBootSettleMs /= 10;
    t.nActivatePageSettleMs /= 10;
    return t;
}

// One unit's protocol time, in ms, for its initialisation and for its update (page table,
// load, activation, re-identification), each command waited for as closely as polling allows.
std::pair<double, double> ProtocolTimes(int latency, FirmwareEntry& entry)
{
    FakeNetwork net;
    const LiftAddress a(9, 9, 9, 1);
    net.AddLift(a).latencyMs = latency;
    LiftDevice record;
    record.m_info.m_liftAddress = a;
    CLiftLoader loader(&record, net, BenchTiming());
    net.Attach(&loader);
    const auto timed = [&](auto start, int page) {
        const uint64_t t0 = TickMs();
        start();
        WaitIdle(loader.m_pages[page]);
        return double(TickMs() - t0);
    };
    const double init = timed([&] { loader.StartInit(); }, 0);
    double update = timed([&] { loader.StartRefresh(); }, 0);
    record.m_info.m_pLoadEntry = &entry;
    record.m_info.m_nTargetPage = 2;
    update += timed([&] { loader.StartLoad(); }, 2);
    update += timed([&] { loader.m_pages[2].StartActivate(); }, 2);
    update += timed([&] { loader.StartInit(); }, 0);
    const bool ok = !record.m_info.m_bFailed;
    net.Detach(&loader);
    if (!ok) std::printf("the calibration unit failed\n");
    return {init, update};
}
}  // namespace

int main(int argc, char** argv)
{
    const int latency = argc > 1 ? std::atoi(argv[1]) : 20;
    FirmwareEntry calibration;
    if (!MakeBenchImage(kImageBytes, calibration)) return 1;

    // The catalogue entry with its verified copy in the cache.
    CFirmwareCatalog catalog(nullptr);
    FirmwareEntry entry;
    entry.m_nClass = 12;
    entry.m_nPlatform = 1;
    entry.m_nType = 9;
    entry.m_localization.first = entry.m_localization.second = 1;
    entry.m_version = std::string("3.0.0");
    entry.m_strUrl = "http://firmware.test/upload/firmware/image.bin";
    ::mkdir(CFirmwareCache::Folder().c_str(), 0755);
    {
        std::ifstream in("image.bin", std::ios::binary);
        std::ofstream out(CFirmwareCache::Folder() + "image.bin", std::ios::binary);
        out << in.rdbuf();
    }
    entry.m_strHash = CFileHash().GetHashString(CFirmwareCache::Folder() + "image.bin");
    entry.m_nSize = kImageBytes;
    catalog.m_entries.push_back(&entry);

    const auto [initMs, updateMs] = ProtocolTimes(latency, calibration);

    FakeNetwork net;
    CDeviceRegistry registry;
    InitBenchRegistry(registry);
    std::vector<LiftDevice*> lifts;
    for (int i = 0; i < kDevices; ++i) {
        const LiftAddress a(1, i / kPerSlot, 7, i % kPerSlot + 1);
        net.AddLift(a).latencyMs = latency;
        lifts.push_back(AddBenchLift(registry, a));
    }
    RunState state;
    state.m_nMaxBusy = kBusyLimit;
    state.m_bActivate = true;
    state.m_bErasePage = true;
    state.m_bIgnoreNvram = true;
    TimedWindow window(state);
    struct AttachingLoaders : IDeviceLoaderFactory {
        AttachingLoaders(CDeviceRegistry& r, FakeNetwork& n) : net(n), loaders(r, n, BenchTiming()) {}
        CLiftLoader& ForLift(LiftDevice& d) override
        {
            const bool fresh = d.m_pLoader.load() == nullptr;
            CLiftLoader& l = loaders.ForLift(d);
            if (fresh) net.Attach(&l);
            return l;
        }
        CHubLoader& ForHub(HubDevice& d) override { return loaders.ForHub(d); }
        FakeNetwork& net;
        CDeviceLoaders loaders;
    } loaders(registry, net);
    CUpdateRun run(registry, state, window, loaders, catalog);

    {
        // The start button from state 1.
        std::lock_guard<std::mutex> g(state.m_hStateLock);
        state.m_nState = static_cast<int32_t>(ProgramState::Initialising);
        state.m_bRunning = true;
    }
    const uint64_t start = TickMs();
    run.StartWorker();
    uint64_t initialised = 0;
    while (run.IsWorkerRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> g(state.m_hStateLock);
        if (state.m_nState.load() != static_cast<int32_t>(ProgramState::Initialised)) continue;
        // The start button in state 3, every unit checked.
        initialised = TickMs();
        OwnerLock::Guard devices(registry.m_hDevicesLock, CDeviceRegistry::kLockStartButton);
        for (LiftDevice* d : lifts) {
            if (d->m_nState != DeviceState::Initialised) continue;
            d->m_nPrevState = DeviceState::Initialised;
            d->m_nState = d->m_pSelection.load() ? DeviceState::PageInitWaiting : DeviceState::NotUpdatable;
        }
        state.m_bRunning = true;
        state.m_nState = static_cast<int32_t>(ProgramState::Loading);
    }
    const uint64_t wall = TickMs() - start;
    run.JoinWorker();
    int succeeded = 0;
    for (LiftDevice* d : lifts) succeeded += d->m_nState == DeviceState::Succeeded;
    for (LiftDevice* d : lifts)
        if (CLiftLoader* l = d->m_pLoader.load()) net.Detach(l);

    const double rounds = double(kDevices) / kBusyLimit;
    const double bound = rounds * (initMs + updateMs);
    const double cpu = window.workerCpuMs.load();
    std::printf("%d lift units, %d per slot, busy limit %d, answer latency %d ms, image %d bytes\n", kDevices, kPerSlot,
                kBusyLimit, latency, kImageBytes);
    std::printf("one unit's protocol time: initialisation %.0f ms, update %.0f ms\n", initMs, updateMs);
    std::printf("run: %d of %d succeeded; initialised after %llu ms; whole run %llu ms\n", succeeded, kDevices,
                static_cast<unsigned long long>(initialised ? initialised - start : 0),
                static_cast<unsigned long long>(wall));
    std::printf("scheduling bound %.0f ms; ratio bound/measured %.3f (goal >= 0.9)\n", bound, bound / double(wall));
    std::printf("worker CPU %.1f ms = %.3f %% of the wall time (goal < 1 %%)\n", cpu, 100.0 * cpu / double(wall));
    return succeeded == kDevices ? 0 : 1;
}
