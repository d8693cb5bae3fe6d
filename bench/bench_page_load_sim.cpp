// Loads a 64 KiB image into one simulated lift unit of zelt-sim (on the session bus) whose
// answers come after a fixed latency, through the real transport and the registry's routes,
// and compares the time with the protocol's bound: one round trip per fragment, the page-state
// and descriptor requests, and the pause the lift unit needs after the page state. The round
// trip is the answer latency alone, and the latency plus the bare bus round trip (measured by a
// first load into a unit without latency).
// Usage: dbus-run-session -- bench_page_load_sim [latency_ms]
#include "BenchImage.h"
#include "Clock.h"
#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "FirmwareEntry.h"
#include "FlashLoaderPult.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "Page.h"
#include "SimHarness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const int latency = argc > 1 ? std::atoi(argv[1]) : 10;
    const int bytes = 64 * 1024, fragments = bytes / 32;
    FirmwareEntry entry;
    if (!MakeBenchImage(bytes, entry)) return 1;

    const std::string scenario = std::string("zelt-scenario 1\ndefault-subnet 1\nsubnet 1\nslot 1 2 3\nlift 1 2 3 4\n") +
                                 "device latency=" + std::to_string(latency) + "\nlift 1 2 3 5\n";
    zelt::SimProcess sim(scenario);
    if (!sim.Error().empty()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 1;
    }
    const IapTiming timing;  // the devices' own values
    CDeviceRegistry registry;
    registry.Init();
    registry.m_nSource = DeviceSource::Structure;
    CFlashLoaderPult pult;
    int rc = 1;
    {
        CDeviceLoaders loaders(registry, pult, timing);
        pult.SetRoutes(&loaders.Routes());
        if (!pult.Connect()) return 1;
        // One load into page 2 of unit addr; the time in ms, or 0 when it failed.
        auto load = [&](int addr) -> uint64_t {
            auto* record = Device::Create<LiftDevice>();
            record->m_info.m_liftAddress = LiftAddress(1, 2, 3, addr);
            record->m_nSource = DeviceSource::Structure;
            registry.m_lifts[record->m_nId] = record;
            CLiftLoader& loader = loaders.ForLift(*record);
            record->m_info.m_pLoadEntry = &entry;
            record->m_info.m_nTargetPage = 2;
            record->m_info.m_nPageCount = 2;
            const uint64_t start = TickMs();
            loader.StartLoad();
            zelt::WaitFor([&] { return loader.m_pages[2].m_dwThreadId.load() == 0; }, 600000);
            const uint64_t took = TickMs() - start;
            const bool ok = !record->m_info.m_bFailed && sim.PageData(1, 2, 3, addr, 2).size() == size_t(bytes);
            return ok ? std::max<uint64_t>(took, 1) : 0;
        };
        const uint64_t bare = load(5);
        const uint64_t took = load(4);
        pult.Disconnect();

        const bool ok = bare > 0 && took > 0;
        const double bus = bare > static_cast<uint64_t>(timing.nLoadStateSettleMs)
                               ? double(bare - static_cast<uint64_t>(timing.nLoadStateSettleMs)) / (fragments + 2)
                               : 0.0;
        const double bound = double(fragments + 2) * latency + timing.nLoadStateSettleMs;
        const double boundBus = double(fragments + 2) * (latency + bus) + timing.nLoadStateSettleMs;
        std::printf("image %d bytes, %d fragments, answer latency %d ms, over the session bus\n", bytes, fragments,
                    latency);
        std::printf("bare bus round trip %.2f ms (a load without latency in %llu ms)\n", bus,
                    static_cast<unsigned long long>(bare));
        std::printf("load %s in %llu ms\n", ok ? "done" : "FAILED", static_cast<unsigned long long>(took));
        std::printf("bound with the latency alone %.0f ms: ratio %.3f\n", bound, took ? bound / double(took) : 0.0);
        std::printf("bound with latency + bus round trip %.0f ms: ratio %.3f (goal >= 0.9)\n", boundBus,
                    took ? boundBus / double(took) : 0.0);
        rc = ok ? 0 : 1;
    }
    return rc;
}
