// The registry's start-up on a network of 20,000 lift units: the console file, the dispatch
// server's geography and the network manager's structure of one zelt-gen scenario, the servers
// played by zelt-sim on the session bus. Compares the time of CDeviceRegistry::Init with
// `xmllint --noout` parsing the same three documents, and prints the ratio to its bound of 2.
// Run on a bus: dbus-run-session -- bench_registry_start
#include "BenchNetwork.h"
#include "ConsoleFile.h"
#include "DeviceRegistry.h"
#include "HubDevice.h"
#include "LiftDevice.h"
#include "SimHarness.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {
constexpr int kRuns = 5;
constexpr double kBound = 2.0;
}  // namespace

int main()
{
    const std::string text = CommandOutput(KAVREX_BENCH_NETWORK);
    Scenario scenario;
    std::string error;
    if (!Scenario::Parse(text, scenario, error)) {
        std::fprintf(stderr, "zelt-gen: %s\n", error.c_str());
        return 1;
    }
    zelt::SimProcess sim(text);
    if (!sim.Error().empty()) {
        std::fprintf(stderr, "zelt-sim: %s (run on a bus: dbus-run-session -- ...)\n", sim.Error().c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("kavrex_bench_registry_" + std::to_string(::getpid()));
    const fs::path run = dir / "run";
    fs::create_directories(run);
    error = WriteConsoleFile(scenario, run.string());
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const fs::path console = ConsoleFilePath(run.string());
    WriteBenchFile(dir / "geography.xml", scenario.GeographyXml());
    WriteBenchFile(dir / "structure.xml", scenario.StructureXml());

    CountingBoxes boxes;
    SetMessageBoxes(&boxes);
    const fs::path home = fs::current_path();
    fs::current_path(run);
    size_t hubs = 0, lifts = 0;
    bool loaded = true;
    double init = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        // Only the load is timed; the registry goes after the clock has stopped.
        auto r = std::make_unique<CDeviceRegistry>();
        const auto t0 = std::chrono::steady_clock::now();
        r->Init();
        init = std::min(init, BenchMs(std::chrono::steady_clock::now() - t0));
        hubs = r->m_hubs.size();
        lifts = r->m_lifts.size();
        loaded = loaded && r->m_bConsoleLoaded && r->m_bServerLoaded && r->m_bNetLoaded;
    }
    fs::current_path(home);
    SetMessageBoxes(nullptr);

    // What the records alone cost: as many made as Init made, nothing loaded.
    const auto r0 = std::chrono::steady_clock::now();
    DeviceMap records;
    for (size_t i = 0; i < hubs; ++i) {
        Device* d = Device::Create<HubDevice>();
        records[d->m_nId] = d;
    }
    for (size_t i = 0; i < lifts; ++i) {
        Device* d = Device::Create<LiftDevice>();
        records[d->m_nId] = d;
    }
    const double recordsMs = BenchMs(std::chrono::steady_clock::now() - r0);

    const double lint =
        XmllintMs(kRuns, {console.string(), (dir / "geography.xml").string(), (dir / "structure.xml").string()});
    std::printf("network: %zu lift units, %zu slots; documents %ju + %ju + %ju bytes\n", scenario.lifts.size(),
                scenario.slots.size(), static_cast<uintmax_t>(fs::file_size(console)),
                static_cast<uintmax_t>(fs::file_size(dir / "geography.xml")),
                static_cast<uintmax_t>(fs::file_size(dir / "structure.xml")));
    std::printf("  records: %zu node devices, %zu lift units (both sources)%s, %d messages\n", hubs, lifts,
                loaded ? "" : ", A SOURCE DID NOT LOAD", boxes.count / kRuns);
    std::printf("  Init (three sources over the bus, records): %.1f ms (best of %d)\n", init, kRuns);
    std::printf("    of which the records alone (%zu of %zu bytes): %.1f ms (once)\n", hubs + lifts, sizeof(LiftDevice),
                recordsMs);
    std::printf("  xmllint --noout on the three documents:    %.1f ms (best of %d)\n", lint, kRuns);
    std::printf("  ratio Init / xmllint: %.2f (bound %.1f: %s)\n", init / lint, kBound,
                init / lint <= kBound ? "met" : "NOT MET");
    fs::remove_all(dir);
    return loaded ? 0 : 1;
}
