// Times the passes of every step over 10,000 lift units: passes that start nothing (nothing to
// start; every slot blocked by a busy unit) against 10 ms, and a start of 300 units (busy limit
// 300) against 100 ms. The units sit behind 2,500 slots of four, on the in-process fake network.
// Usage: bench_run_passes
#include "BenchImage.h"
#include "BenchRunWindow.h"
#include "Clock.h"
#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "FakeNetwork.h"
#include "FirmwareCatalog.h"
#include "FirmwareSelection.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "UpdateRun.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {
constexpr int kDevices = 10000, kPerSlot = 4;
constexpr double kIdleBoundMs = 10.0, kStartBoundMs = 100.0;

double TimeMs(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few runs: the machine is shared.
double BestMs(const std::function<void()>& f, int runs = 5)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) best = std::min(best, TimeMs(f));
    return best;
}

bool Report(const char* what, double ms, double bound)
{
    std::printf("%-52s %8.3f ms  bound %5.0f ms  ratio bound/measured %7.2f%s\n", what, ms, bound, bound / ms,
                ms <= bound ? "" : "  OVER");
    return ms <= bound;
}
}  // namespace

int main()
{
    FirmwareEntry unused;
    if (!MakeBenchImage(1, unused)) return 1;
    IapTiming timing;
    timing.nProbeWaitMs = 20;
    timing.nProbeAttempts = 1;

    FakeNetwork net;
    CDeviceRegistry registry;
    registry.Init();
    registry.m_nSource = DeviceSource::Structure;
    SetLocationSource(1);
    std::vector<LiftDevice*> lifts;
    for (int i = 0; i < kDevices; ++i) {
        const int slot = i / kPerSlot;
        auto* d = Device::Create<LiftDevice>();
        d->m_info.m_liftAddress = LiftAddress(1 + slot / 2000, (slot / 10) % 200, slot % 10, i % kPerSlot + 1);
        d->m_info.m_nAnswerFormat = 2;
        d->m_nSource = DeviceSource::Structure;
        registry.m_lifts[d->m_nId] = d;
        registry.m_devices.Insert(d);
        lifts.push_back(d);
    }
    RunState state;
    state.m_bRunning = true;
    state.m_bErasePage = true;
    state.m_bActivate = true;
    state.m_nMaxBusy = 300;
    BenchRunWindow window(state);
    CDeviceLoaders loaders(registry, net, timing);
    CFirmwareCatalog catalog(nullptr);
    CUpdateRun run(registry, state, window, loaders, catalog);
    bool ok = true;

    const std::pair<const char*, std::function<void()>> pumps[] = {
        {"PumpInit", [&] { run.PumpInit(); }},         {"PumpPageInit", [&] { run.PumpPageInit(); }},
        {"EvaluatePages", [&] { run.EvaluatePages(); }}, {"PumpErase", [&] { run.PumpErase(); }},
        {"PumpLoad", [&] { run.PumpLoad(); }},         {"PumpActivation", [&] { run.PumpActivation(); }},
        {"PumpReinit", [&] { run.PumpReinit(); }}};
    const auto timePumps = [&](const char* scene) {
        double whole = 0;
        for (const auto& [name, pump] : pumps) {
            const double ms = BestMs(pump);
            whole += ms;
            char what[96];
            std::snprintf(what, sizeof what, "%s: %s", scene, name);
            ok = Report(what, ms, kIdleBoundMs) && ok;
        }
        char what[96];
        std::snprintf(what, sizeof what, "%s: the whole pass", scene);
        ok = Report(what, whole, kIdleBoundMs) && ok;
    };

    // 1. Every unit waits for the user's choice with its update found: nothing to start.
    FirmwareSelection selection;
    for (LiftDevice* d : lifts) {
        d->m_nState = DeviceState::Initialised;
        d->m_pSelection.store(&selection);
    }
    timePumps("nothing waiting");

    // 2. Three of four units of every slot wait in every step's code, the fourth is busy (its
    // page shown as running): every pick walks every slot and finds none free.
    const DeviceState waiting[] = {DeviceState::InitWaiting,  DeviceState::PageInitWaiting, DeviceState::EraseWaiting,
                                   DeviceState::LoadWaiting,  DeviceState::ActivateWaiting, DeviceState::ReinitWaiting};
    state.m_nMaxBusy = kDevices;
    for (int i = 0; i < kDevices; ++i) {
        LiftDevice* d = lifts[static_cast<size_t>(i)];
        d->m_pSelection.store(nullptr);
        if (i % kPerSlot == 0) {
            CLiftLoader& l = loaders.ForLift(*d);
            l.m_pages[0].m_dwThreadId = 1;  // a probe that never ends
            d->m_nState = DeviceState::Reinitialising;
        } else {
            d->m_nState = waiting[(i / kPerSlot) % 6];
        }
    }
    timePumps("every slot blocked");
    for (int i = 0; i < kDevices; i += kPerSlot) lifts[static_cast<size_t>(i)]->m_pLoader.load()->m_pages[0].m_dwThreadId = 0;

    // 3. Every unit waits for its initialisation; the busy limit lets 300 start.
    for (LiftDevice* d : lifts) {
        d->m_nState = DeviceState::InitWaiting;
        d->m_pLoader.store(nullptr);
    }
    state.m_nMaxBusy = 300;
    int started = 0;
    const double startMs = TimeMs([&] { run.StartInit(); });
    for (LiftDevice* d : lifts) started += d->m_nState == DeviceState::Initialising;
    char what[96];
    std::snprintf(what, sizeof what, "StartInit: %d units started (busy limit 300)", started);
    ok = Report(what, startMs, kStartBoundMs) && ok && started == 300;
    run.WaitPageThreads(10000);
    return ok ? 0 : 1;
}
