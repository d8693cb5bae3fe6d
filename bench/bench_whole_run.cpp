// A whole update run of 1,000 lift units through the whole program: the application's window
// offscreen in process, zelt-sim on the session bus (25 nodes of 4 slots, 10 lift units a slot,
// every answer after a fixed latency) and the firmware server on loopback with the catalogue.
// The window is driven as the walk-through drives it: the network's structure as the source, the
// start button, every row checked, the start button again, the end of the run. The wall time of
// the two phases (start button to the end of the initialisation, start button to the end of the
// run) is set against the scheduling bound: each phase's protocol time of one unit, measured on
// a unit driven alone over the same bus with the same timing and latency, times the units,
// shared out over the busy limit, and never less than one slot's units one after the other. The
// simulator's flash then tells how many units really hold the image on an active page.
// Usage: dbus-run-session -- bench_whole_run [latency_ms] [--timing scaled|real] [--trace]
#include "BenchImage.h"
#include "Clock.h"
#include "ConsoleFile.h"
#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "FirmwareServer.h"
#include "FlashLoaderPult.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "PageSupport.h"
#include "Scenario.h"
#include "SimHarness.h"
#include "TestServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
constexpr int kNodes = 25, kSlots = 4, kPerSlot = 10, kBusyLimit = 10, kImageBytes = 4096;
constexpr int kDevices = kNodes * kSlots * kPerSlot;

// The network: one subnet, every slot without a node device, each lift unit answering late.
std::string NetworkScenario(int latency)
{
    std::string s = "zelt-scenario 1\ndefault-subnet 1\nsubnet 1\n";
    const std::string device = "device latency=" + std::to_string(latency) + "\n";
    for (int n = 1; n <= kNodes; ++n)
        for (int slot = 0; slot < kSlots; ++slot) {
            s += "slot 1 " + std::to_string(n) + " " + std::to_string(slot) + "\n";
            for (int a = 1; a <= kPerSlot; ++a)
                s += "lift 1 " + std::to_string(n) + " " + std::to_string(slot) + " " + std::to_string(a) + "\n" + device;
        }
    return s;
}

// Runs the window's event loop, as the program does, until done() or the limit; false then.
bool RunUntil(const std::function<bool()>& done, int limitS)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) met = true;
        if (met || clock.elapsed() > qint64(limitS) * 1000) loop.quit();
    });
    poll.start(2);
    loop.exec();
    return met;
}

// Per step of ProcessorUpdate: a unit's times in ms.
struct Steps {
    double ms[ProcessorUpdate::StepCount] = {};
    double Init() const { return ms[ProcessorUpdate::Init]; }
    double Update() const
    {
        return ms[ProcessorUpdate::PageInit] + ms[ProcessorUpdate::Erase] + ms[ProcessorUpdate::Load] +
               ms[ProcessorUpdate::Activate] + ms[ProcessorUpdate::Reinit];
    }
    bool ok = false;
};

// One unit's protocol time in each phase, driven alone through the real transport and the
// registry's routes: the initialisation; the page table, the load, the activation and the
// re-initialisation of the update. Each command is waited for as closely as polling allows.
Steps ProtocolTimes(zelt::SimProcess& sim, int latency, const IapTiming& timing, FirmwareEntry& entry)
{
    Steps p;
    const std::string scenario = "zelt-scenario 1\ndefault-subnet 1\nsubnet 1\nslot 1 2 3\nlift 1 2 3 4\ndevice latency=" +
                                 std::to_string(latency) + "\n";
    const std::string error = sim.Load(scenario);
    if (!error.empty()) {
        std::fprintf(stderr, "calibration scenario: %s\n", error.c_str());
        return p;
    }
    CDeviceRegistry registry;
    registry.Init();
    registry.m_nSource = DeviceSource::Structure;
    CFlashLoaderPult pult;
    {
        CDeviceLoaders loaders(registry, pult, timing);
        pult.SetRoutes(&loaders.Routes());
        if (!pult.Connect()) return p;
        auto* record = Device::Create<LiftDevice>();
        record->m_info.m_liftAddress = LiftAddress(1, 2, 3, 4);
        record->m_nSource = DeviceSource::Structure;
        registry.m_lifts[record->m_nId] = record;
        CLiftLoader& loader = loaders.ForLift(*record);
        const auto timed = [&](auto start, int page) {
            const uint64_t t0 = TickMs();
            start();
            WaitIdle(loader.m_pages[page], 600000);
            return double(TickMs() - t0);
        };
        p.ms[ProcessorUpdate::Init] = timed([&] { loader.StartInit(); }, 0);
        p.ms[ProcessorUpdate::PageInit] = timed([&] { loader.StartRefresh(); }, 0);
        record->m_info.m_pLoadEntry = &entry;
        record->m_info.m_nTargetPage = 2;
        p.ms[ProcessorUpdate::Load] = timed([&] { loader.StartLoad(); }, 2);
        p.ms[ProcessorUpdate::Activate] = timed([&] { loader.m_pages[2].StartActivate(); }, 2);
        p.ms[ProcessorUpdate::Reinit] = timed([&] { loader.StartInit(); }, 0);
        const auto dump = sim.DumpDevice(1, 2, 3, 4);
        p.ok = !record->m_info.m_bFailed && !dump.empty() && dump[0] == "active 2" &&
               sim.PageData(1, 2, 3, 4, 2).size() == size_t(kImageBytes);
        pult.Disconnect();
        pult.SetRoutes(nullptr);
    }
    return p;
}

void Check(QCheckBox* box, bool on)
{
    if (box && box->isEnabled() && box->isChecked() != on) box->click();
}
}  // namespace

int main(int argc, char** argv)
{
    // As bench_run_worker: a latency of the order a real network's answers have. At 5 ms the
    // simulator's and the bus's own time per answer weigh against the bound.
    int latency = 20;
    bool real = false, trace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) trace = true;
        else if (std::strcmp(argv[i], "--timing") == 0 && i + 1 < argc) real = std::strcmp(argv[++i], "real") == 0;
        else latency = std::atoi(argv[i]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    // Real: the devices' own waits. Scaled: the bus tests' short settle pauses.
    const IapTiming timing = real ? IapTiming() : BusTiming();

    FirmwareEntry calibration;
    if (!MakeBenchImage(kImageBytes, calibration)) return 1;
    ClearProxyEnvironment();
    RecordingMessageBoxes boxes;
    zelt::SimProcess sim;
    if (!sim.Error().empty()) {
        std::fprintf(stderr, "zelt-sim: %s (run on a bus: dbus-run-session -- ...)\n", sim.Error().c_str());
        return 1;
    }
    const Steps unit = ProtocolTimes(sim, latency, timing, calibration);
    if (!unit.ok) {
        std::fprintf(stderr, "the calibration unit was not updated\n");
        return 1;
    }

    // The complex of the run: the network, the console file beside the run folder, the firmware
    // server with one newer image for the units' type.
    const std::string text = NetworkScenario(latency);
    Scenario scenario;
    std::string error;
    if (!Scenario::Parse(text, scenario, error) || !(error = sim.Load(text)).empty()) {
        std::fprintf(stderr, "scenario: %s\n", error.c_str());
        return 1;
    }
    ::mkdir("run", 0755);
    if (::chdir("run") != 0) return 1;
    error = WriteConsoleFile(scenario, ".");
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string image = ReadFile("../image.bin");
    FirmwareServer server;
    server.AddFile("/upload/firmware/lift.bin", image);
    if (!server.Started() || !server.WriteCatalogue({"12\t1\t9\t1:1\t0\t3.0.0\tlift.bin\t01.02.2026\tlift unit"})) {
        std::fprintf(stderr, "the firmware server did not start\n");
        return 1;
    }
    WriteFile("Kavrex.cfg", "server:" + server.Base() + "\r\n");

    double initMs = 0, updateMs = 0;
    size_t checked = 0;
    Steps inRun;  // the mean of every unit's step times as the run booked them
    bool ended = false;
    {
        CKavrexApp app({"kavrex"}, AppServices{&boxes, timing});
        app.Begin();
        CKavrexDlg* dlg = app.OpenWindow();
        dlg->show();
        RunUntil([] { return false; }, 0);

        const int index = dlg->m_cbSource->findData(2);
        if (index < 0) {
            std::fprintf(stderr, "the network's structure is not offered as a source\n");
            return 1;
        }
        dlg->m_cbSource->setCurrentIndex(index);
        Q_EMIT dlg->m_cbSource->activated(index);
        dlg->m_cbThreads->setCurrentIndex(kBusyLimit - 1);
        Check(dlg->m_chkLiftUnits, true);
        Check(dlg->m_chkNodeDevices, false);
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        dlg->m_btnStart->click();
        // --trace: every 250 ms of the initialisation, how many units wait, are at work, are done.
        std::vector<std::string> timeline;
        const auto sample = [&] {
            if (!trace || clock.elapsed() < qint64(timeline.size()) * 250) return;
            int waiting = 0, busy = 0, done = 0;
            for (const auto& [id, record] : app.m_Registry.m_lifts) {
                if (record->m_nSource != DeviceSource::Structure) continue;
                const DeviceState s = record->m_nState.load();
                waiting += s == DeviceState::InitWaiting;
                busy += s == DeviceState::Initialising;
                done += s == DeviceState::Initialised;
            }
            timeline.push_back(std::to_string(clock.elapsed()) + " ms: waiting " + std::to_string(waiting) + ", at work " +
                               std::to_string(busy) + ", initialised " + std::to_string(done) + ", state " +
                               std::to_string(dlg->GetState(true)));
        };
        const bool initialised = RunUntil(
            [&] {
                sample();
                return dlg->GetState(true) == 3 || dlg->GetState(true) == 7;
            },
            3600);
        for (const std::string& line : timeline) std::printf("  %s\n", line.c_str());
        initMs = double(clock.nsecsElapsed()) / 1e6;
        if (initialised && dlg->GetState(true) == 3) {
            Check(dlg->m_chkErasePage, true);
            Check(dlg->m_chkActivate, true);
            dlg->OnTreeCommand(104);  // the tree's popup: every device
            QCoreApplication::processEvents();
            dlg->m_btnSelectAll->click();
            QCoreApplication::processEvents();
            checked = dlg->m_UpdateList.GetCheckedDevices().size();
            clock.restart();
            dlg->m_btnStart->click();
            ended = RunUntil([&] { return dlg->GetState(true) == 7; }, 3600);
            updateMs = double(clock.nsecsElapsed()) / 1e6;
        }
        int units = 0;
        for (const auto& [id, record] : app.m_Registry.m_lifts) {
            const auto* lift = static_cast<const LiftDevice*>(record);
            if (lift->m_nSource != DeviceSource::Structure) continue;
            ++units;
            const ProcessorUpdate& u = lift->m_info.m_updates[size_t(lift->GetProcessorIndex())];
            for (int step = 0; step < ProcessorUpdate::StepCount; ++step) inRun.ms[step] += double(u.m_llTimes[step]);
        }
        for (double& ms : inRun.ms) ms /= std::max(units, 1);
        dlg->reject();
        RunUntil([&] { return !dlg->isVisible(); }, 120);
        app.End();
    }

    // The simulator's flash: the image on page 2, and page 2 active.
    const std::vector<uint8_t> bytes(image.begin(), image.end());
    int updated = 0;
    for (const Scenario::Lift& l : scenario.lifts) {
        const auto dump = sim.DumpDevice(l.subnet, l.node, l.slot, l.addr);
        updated += !dump.empty() && dump[0] == "active 2" && sim.PageData(l.subnet, l.node, l.slot, l.addr, 2) == bytes;
    }

    const double perSlot = kPerSlot;
    const double boundInit = std::max(kDevices * unit.Init() / kBusyLimit, perSlot * unit.Init());
    const double boundUpdate = std::max(kDevices * unit.Update() / kBusyLimit, perSlot * unit.Update());
    const double bound = boundInit + boundUpdate, measured = initMs + updateMs;
    std::printf("%d lift units (%d nodes, %d slots each, %d units a slot), busy limit %d, answer latency %d ms, "
                "%s timing, image %d bytes\n",
                kDevices, kNodes, kSlots, kPerSlot, kBusyLimit, latency, real ? "real" : "scaled", kImageBytes);
    std::printf("one unit alone: initialisation %.0f ms, update %.0f ms\n", unit.Init(), unit.Update());
    static const char* const kStepNames[] = {"initialisation", "page table", "erase", "load", "activation",
                                             "re-initialisation"};
    std::printf("step times, alone / in the run (mean of the units, as the run booked them):\n");
    for (int step = 0; step < ProcessorUpdate::StepCount; ++step)
        std::printf("  %-18s %7.1f / %7.1f ms\n", kStepNames[step], unit.ms[step], inRun.ms[step]);
    std::printf("busy limit used: initialisation %.2f, update %.2f of %d (the units' booked times over the wall time)\n",
                kDevices * inRun.Init() / initMs, updateMs > 0 ? kDevices * inRun.Update() / updateMs : 0.0, kBusyLimit);
    std::printf("rows checked %zu; run %s\n", checked, ended ? "ended" : "DID NOT END");
    std::printf("initialisation: bound %.0f ms, measured %.0f ms, ratio %.3f\n", boundInit, initMs, boundInit / initMs);
    std::printf("update:         bound %.0f ms, measured %.0f ms, ratio %.3f\n", boundUpdate, updateMs,
                updateMs > 0 ? boundUpdate / updateMs : 0.0);
    std::printf("whole run:      bound %.0f ms, measured %.0f ms, ratio bound/measured %.3f (goal >= 0.9)\n", bound,
                measured, bound / measured);
    std::printf("flash: %d of %d lift units hold the image on an active page\n", updated, kDevices);
    return ended && updated == kDevices ? 0 : 1;
}
