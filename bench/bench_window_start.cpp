// The program's start-up on a network of 20,000 lift units until its window is ready: the
// application object (logs, the registry from the console file and the two servers' documents of
// one zelt-gen scenario played by zelt-sim on the session bus), the window set up (transport,
// the catalogue from the firmware server on loopback, the device list filled, the tree), shown
// offscreen, and the user's first action taken by the event loop. Compared with
// `xmllint --noout` on the same documents; the bound is 3 times xmllint.
// Run on a bus: dbus-run-session -- bench_window_start [runs]
#include "BenchNetwork.h"
#include "ConsoleFile.h"
#include "FirmwareServer.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "LoadList.h"
#include "Scenario.h"
#include "SimHarness.h"
#include "TestServices.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {
constexpr double kBound = 3.0;

struct StartTimes {
    double begin = 0, open = 0, ready = 0;  // ms since the start, each step's end
    int rows = 0;
    bool exposed = false;
};

// One start-up, from the application object to the first action the shown window takes.
StartTimes StartOnce(CountingBoxes& boxes)
{
    StartTimes t;
    const auto t0 = std::chrono::steady_clock::now();
    const auto since = [&] { return BenchMs(std::chrono::steady_clock::now() - t0); };
    CKavrexApp app({"kavrex"}, AppServices{&boxes, IapTiming()});
    app.Begin();
    t.begin = since();
    CKavrexDlg* dlg = app.OpenWindow();
    t.open = since();
    dlg->show();
    // Once the window is exposed, the user's first action: queued behind whatever showing the
    // window has posted. Given up after a minute.
    QEventLoop loop;
    QTimer expose;
    QObject::connect(&expose, &QTimer::timeout, dlg, [&] {
        t.exposed = dlg->windowHandle() && dlg->windowHandle()->isExposed();
        if (!t.exposed && since() < 60000) return;
        expose.stop();
        QTimer::singleShot(0, dlg, [&] {
            t.ready = since();
            t.rows = dlg->m_LoadList.Model().rowCount();
            loop.quit();
        });
    });
    expose.start(0);
    loop.exec();
    dlg->reject();
    QCoreApplication::processEvents();
    app.End();
    return t;
}
}  // namespace

int main(int argc, char** argv)
{
    const int kRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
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
    ClearProxyEnvironment();
    const fs::path dir = fs::temp_directory_path() / ("kavrex_bench_window_" + std::to_string(::getpid()));
    const fs::path run = dir / "run";
    fs::create_directories(run);
    const fs::path home = fs::current_path();
    fs::current_path(run);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    error = WriteConsoleFile(scenario, ".");
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    WriteBenchFile((dir / "geography.xml").string(), scenario.GeographyXml());
    WriteBenchFile((dir / "structure.xml").string(), scenario.StructureXml());
    int rc = 1;
    {
        // The firmware server with a catalogue of one image, as the program starts against.
        FirmwareServer server;
        server.AddFile("/upload/firmware/lift.bin", std::string(4096, '\x5a'));
        if (!server.Started() || !server.WriteCatalogue({"12\t1\t9\t1:1\t0\t3.0.0\tlift.bin\t01.02.2026\tlift unit"})) {
            std::fprintf(stderr, "the firmware server did not start\n");
            return 1;
        }
        WriteFile("Kavrex.cfg", "server:" + server.Base() + "\r\n");
        const std::vector<std::string> documents = {fs::absolute(ConsoleFilePath(".")).string(),
                                                    (dir / "geography.xml").string(), (dir / "structure.xml").string(),
                                                    (run / "www/upload/firmware/firmware.xml").string()};

        CountingBoxes boxes;
        StartTimes first, best;
        best.ready = 1e300;
        bool exposed = true;
        for (int i = 0; i < kRuns; ++i) {
            const StartTimes t = StartOnce(boxes);
            if (i == 0) first = t;
            if (t.ready < best.ready) best = t;
            exposed = exposed && t.exposed && t.rows == first.rows;
        }
        const double lint = XmllintMs(kRuns, documents);

        std::printf("network: %zu lift units, %zu slots; documents", scenario.lifts.size(), scenario.slots.size());
        for (const std::string& d : documents) std::printf(" %ju", static_cast<uintmax_t>(fs::file_size(d)));
        std::printf(" bytes\n");
        std::printf("  window ready: %d rows in the device list%s, %d messages\n", first.rows,
                    exposed ? ", shown" : ", NOT SHOWN", boxes.count / kRuns);
        std::printf("  start-up to the first action: first %.1f ms, best of %d %.1f ms\n", first.ready, kRuns, best.ready);
        std::printf("    of the best: application object and registry %.1f ms, window set up %.1f ms, shown %.1f ms\n",
                    best.begin, best.open - best.begin, best.ready - best.open);
        std::printf("  xmllint --noout on the four documents: %.1f ms (best of %d)\n", lint, kRuns);
        std::printf("  ratio start-up / xmllint: best %.2f, first %.2f (bound %.1f: %s)\n", best.ready / lint,
                    first.ready / lint, kBound, best.ready / lint <= kBound ? "met" : "NOT MET");
        rc = exposed && lint > 0 ? 0 : 1;
    }
    fs::current_path(home);
    fs::remove_all(dir);
    return rc;
}
