// The whole program while every busy device waits on the network: the application's own window
// (offscreen without a display) against zelt-sim serving a zelt-gen network of 20,000 lift units,
// started by scripts/demo-complex with its firmware server and run folder. The window is driven
// as a user would: the network's structure as the source, lift units only, busy limit 100,
// initialise, check every row, start. Every lift unit answers its probes but none of its first
// five IAP requests (`fault N silence`), so once the busy devices have sent their first request
// each of them waits out its request wait (30 s a try) and nothing else can start: the run is
// idle on the network. Over a window of `seconds` (default 15) it measures the process's CPU
// time (getrusage, all threads) against 1 % of one core, and at the end its peak RSS (VmHWM)
// from start-up on against 300 MB; the busiest threads of the window are listed.
//
// The error log's lines of the bus (failed sends, connects, new clients) are counted too: a
// busy limit above the private bus's 128 replies per connection (`busy`, 1..300) shows whether
// the client keeps within them.
//
//   bench_run_idle [seconds] [busy]    (no bus needed: the complex brings its own)
#include "DemoComplex.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "MessageBoxes.h"
#include "UpdateRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// 4 subnets of 100 nodes with 10 slots each, 5 lift units per slot: 20,000 lift units.
constexpr const char* kGenerate = KAVREX_ZELT_GEN " 4 100 10 5";
constexpr double kCpuBound = 0.01;     // of one core
constexpr double kRssBoundMb = 300.0;  // peak RSS
// Each busy device keeps one bus call open at a time: more than the private bus lets one
// connection wait for (128 replies) and a loaded machine sees refused calls.
constexpr int kDefaultBusy = 100;
// The first IAP requests that go unanswered: five tries of 30 s each.
constexpr int kSilentRequests = 5;

class QuietBoxes : public MessageBoxes {
public:
    int Show(const std::string& text, const std::string& caption, unsigned) override
    {
        std::fprintf(stderr, "message box \"%s\": %s\n", caption.c_str(), text.c_str());
        return IDYES;
    }
    void Post(const std::string& text, const std::string& caption, unsigned type) override { Show(text, caption, type); }
};

// Every lift unit of the generated network becomes a short-status unit with a newer image in
// the demo's catalogue (class 12, platform 1, type 5), silent to its first IAP requests.
bool WriteScenario(const fs::path& path, size_t& lifts)
{
    FILE* p = ::popen(kGenerate, "r");
    if (!p) return false;
    std::ofstream out(path, std::ios::binary);
    char buf[4096];
    lifts = 0;
    while (std::fgets(buf, sizeof buf, p)) {
        out << buf;
        if (std::strncmp(buf, "lift ", 5) != 0) continue;
        ++lifts;
        out << "device format=1 devtype=11 typecode=5 loaded-word=0x0016 loaded-version=2.2.0 loaded-name=ZT-220\n"
               "page 1 word=0x0315 version=2.1.3 name=ZT-213\n";
        for (int n = 1; n <= kSilentRequests; ++n) out << "fault " << n << " silence\n";
    }
    return ::pclose(p) == 0 && out.good() && lifts > 0;
}

double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// "VmHWM" or "VmRSS" of this process, in MB.
double StatusMb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1) / 1024.0;
    return 0;
}

// CPU ticks of every thread of this process, by thread id, with its name.
std::map<int, std::pair<std::string, long>> ThreadTicks()
{
    std::map<int, std::pair<std::string, long>> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string text;
        std::getline(in, text);
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        out[tid] = {text.substr(open + 1, close - open - 1), utime + stime};
    }
    ::closedir(dir);
    return out;
}

// Pumps the window's events until `done` or the limit; false on the limit.
bool WaitFor(const std::function<bool()>& done, int limitS)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > qint64(limitS) * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

void Say(const QElapsedTimer& clock, const std::string& text)
{
    // What the heap holds beside the resident size: the rest is code, stacks and freed memory.
    const struct mallinfo2 m = ::mallinfo2();
    std::printf("[%6.1f s] %s (RSS %.0f MB, heap in use %.0f MB of %.0f MB)\n", double(clock.elapsed()) / 1000.0,
                text.c_str(), StatusMb("VmRSS:"), double(m.uordblks + m.hblkhd) / 1048576.0,
                double(m.arena + m.hblkhd) / 1048576.0);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 15;
    const int busyLimit = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 300) : kDefaultBusy;
    QElapsedTimer clock;
    clock.start();
    const fs::path dir = fs::temp_directory_path() / ("kavrex_bench_idle_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path scenario = dir / "idle.scenario";
    size_t lifts = 0;
    if (!WriteScenario(scenario, lifts)) {
        std::fprintf(stderr, "zelt-gen failed\n");
        return 1;
    }
    fs::current_path(dir);
    DemoComplex::Options options;
    options.scenario = scenario.string();
    auto* complex = new DemoComplex(options);
    // The busy devices would wait out their silent tries for minutes: the complex is ended here
    // and the process goes without closing the run.
    const auto finish = [&](int rc) {
        std::fflush(stdout);
        delete complex;
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir);
        std::_Exit(rc);
    };
    {
        if (!complex->Ready(120000)) {
            std::fprintf(stderr, "the simulated complex did not start (see %s)\n", complex->StateDir().c_str());
            finish(1);
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", complex->Env("DBUS_SESSION_BUS_ADDRESS").c_str(), 1);
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        fs::current_path(complex->RunDir());
        Say(clock, "complex ready: " + std::to_string(lifts) + " lift units");

        int qtArgc = 1;
        QApplication qapp(qtArgc, argv);
        QuietBoxes boxes;
        CKavrexApp::Services services;
        services.boxes = &boxes;
        CKavrexApp app({argv[0]}, services);
        app.Begin();
        CKavrexDlg* dlg = app.OpenWindow();
        dlg->show();
        QCoreApplication::processEvents();
        Say(clock, "window open");

        const int source = dlg->m_cbSource->findData(2);
        dlg->m_cbSource->setCurrentIndex(source);
        Q_EMIT dlg->m_cbSource->activated(source);
        WaitFor([] { return false; }, 0);
        dlg->m_cbThreads->setCurrentIndex(busyLimit - 1);
        if (!dlg->m_chkLiftUnits->isChecked()) dlg->m_chkLiftUnits->click();
        if (dlg->m_chkNodeDevices->isChecked()) dlg->m_chkNodeDevices->click();
        dlg->m_btnStart->click();
        const bool initialised = WaitFor([&] { return dlg->GetState(true) == 3 || dlg->GetState(true) == 7; }, 900);
        Say(clock, "initialised: state " + std::to_string(dlg->GetState(true)));
        if (!initialised || dlg->GetState(true) != 3) finish(1);

        dlg->OnTreeCommand(104);  // every device
        WaitFor([] { return false; }, 1);
        dlg->m_btnSelectAll->click();
        QCoreApplication::processEvents();
        const size_t checked = dlg->m_UpdateList.GetCheckedDevices().size();
        dlg->m_btnStart->click();
        Say(clock, "update started: " + std::to_string(checked) + " checked");

        // Every busy device has sent its first request once the busy count stays at its top for
        // a few seconds (one lift unit a slot: the limit, or the slots if fewer).
        int32_t busy = 0, steady = 0;
        WaitFor(
            [&] {
                const int32_t now = dlg->m_pRun->CountBusyDevices();
                steady = now == busy && now > 0 ? steady + 1 : 0;
                busy = now;
                return steady >= 100;
            },
            120);
        Say(clock, "waiting: " + std::to_string(busy) + " busy, state " + std::to_string(dlg->GetState(true)));

        const auto ticks0 = ThreadTicks();
        const double cpu0 = CpuSeconds();
        QElapsedTimer window;
        window.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wallS = double(window.nsecsElapsed()) / 1e9;
        const double cpuS = CpuSeconds() - cpu0;
        const auto ticks1 = ThreadTicks();
        const int32_t busyAfter = dlg->m_pRun->CountBusyDevices();
        const double hwm = StatusMb("VmHWM:");

        std::vector<std::pair<long, std::string>> threads;
        const double tick = double(::sysconf(_SC_CLK_TCK));
        for (const auto& [tid, t] : ticks1) {
            const auto before = ticks0.find(tid);
            const long d = t.second - (before == ticks0.end() ? 0 : before->second.second);
            if (d > 0) threads.push_back({d, t.first + " (" + std::to_string(tid) + ")"});
        }
        std::sort(threads.rbegin(), threads.rend());

        const double share = cpuS / wallS;
        std::printf("network: %zu lift units, %zu checked, busy limit %d, %d busy before and %d after the window\n", lifts,
                    checked, busyLimit, busy, busyAfter);
        std::printf("  CPU while waiting: %.3f s over %.1f s = %.3f %% of one core (bound %.1f %%, ratio %.2f: %s)\n",
                    cpuS, wallS, share * 100.0, kCpuBound * 100.0, share / kCpuBound,
                    share < kCpuBound ? "met" : "NOT MET");
        for (size_t i = 0; i < threads.size() && i < 5; ++i)
            std::printf("    thread %s: %.2f s\n", threads[i].second.c_str(), double(threads[i].first) / tick);
        size_t errorLines = 0, busLines = 0;
        for (const auto& e : fs::recursive_directory_iterator(complex->RunDir()))
            if (e.is_regular_file() && e.path().extension() == ".Bad") {
                std::ifstream in(e.path());
                for (std::string line; std::getline(in, line);) {
                    ++errorLines;
                    if (line.find("m_pICommSend") != std::string::npos || line.find("CoCreate(CLSID_Comm)") != std::string::npos)
                        ++busLines;
                }
            }
        std::printf("  error log: %zu lines, %zu of them of the bus client\n", errorLines, busLines);
        std::printf("  peak RSS from start-up: %.1f MB (bound %.0f MB, ratio %.2f: %s)\n", hwm, kRssBoundMb,
                    hwm / kRssBoundMb, hwm < kRssBoundMb ? "met" : "NOT MET");
        finish(share < kCpuBound && hwm < kRssBoundMb ? 0 : 1);
    }
}
