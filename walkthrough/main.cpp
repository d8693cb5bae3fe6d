// The scripted walk-through of a machine without a display: the program's own window, run
// offscreen against whatever complex the session bus holds, driven as a user would drive it.
//
//   kavrex_walkthrough [--timing real|scaled] [--source N] [--busy N] [--init-limit S] [--run-limit S]
//                      [--stall-limit S]
//
// It chooses the location source, initialises, lists and checks every device, starts the
// update and waits for its end, printing each change of the status line. Into the current
// folder (the run folder) it writes three pictures of the window (after the initialisation,
// during the load, at the end), the end-of-run report and one line per device with the code
// it ended with. Message boxes are printed and answered with their first button, Yes for a
// question. Every wait has a bound: exit status 1 when one runs out or the run fails to
// start, 0 after a run to its end; 3 when there is nothing to run because the window does not
// offer the chosen source (its document did not load), and then no device line is written;
// 128 + N after signal N (the window is closed first).
//
// "--timing scaled" shortens the protocol's waits and the time a stalled download is waited
// out, for tests on the simulator and the local firmware server; it is not meant for a real
// network. The default is the devices' real timing and the downloads' real limits.
// "--stall-limit S" waits a stalled download out for S seconds, whatever the timing: a test of a
// close during a long stall.
#include "DeviceRegistry.h"
#include "HttpDownload.h"
#include "IapTiming.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"
#include "LiftUpdateInfo.h"
#include "MessageBoxes.h"
#include "Report.h"
#include "UpdatableDevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTreeWidget>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_printLock;
QElapsedTimer g_clock;

void Say(const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_printLock);
    std::printf("[%7.1f s] %s\n", g_clock.isValid() ? double(g_clock.elapsed()) / 1000.0 : 0.0, text.c_str());
    std::fflush(stdout);
}

// The user in front of the boxes: reads each one aloud and takes its first answer.
class PrintedBoxes : public MessageBoxes {
public:
    int Show(const std::string& text, const std::string& caption, unsigned type) override
    {
        const int answer = Answer(type);
        Say("message box \"" + caption + "\": " + text + " -> " + (answer == IDYES ? "Yes" : "OK"));
        return answer;
    }
    void Post(const std::string& text, const std::string& caption, unsigned type) override { Show(text, caption, type); }

private:
    static int Answer(unsigned type)
    {
        switch (type & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL: return IDYES;
        default: return IDOK;
        }
    }
};

IapTiming ScaledTiming()
{
    // Short enough for a test, long enough for the simulator's latencies on a loaded machine.
    IapTiming t;
    t.nProbeWaitMs = 500;
    t.nRequestWaitMs = 1000;
    t.nPagesReadyWaitMs = 1000;
    t.nEraseSettleMs = 20;
    t.nLoadStateSettleMs = 20;
    t.nRefreshStateSettleMs = 10;
    t.nActivateBootSettleMs = 50;
    t.nActivatePageSettleMs = 30;
    return t;
}

HttpLimits ScaledHttp()
{
    // A stalled image is given up after 2 s instead of 30; the local server answers any sound
    // request well within that, also on a loaded machine.
    HttpLimits h;
    h.lowSpeedTimeS = 2;
    return h;
}

struct Options {
    bool scaled = false;
    int source = 2;  // the network's structure: node devices take part
    int initLimitS = 300;
    int runLimitS = 900;
    int busy = 0;  // the window's busy limit; 0 keeps its default
    int stallLimitS = 0;  // 0: the timing's
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        try {
            if (a == "--timing" && (v == "real" || v == "scaled")) o.scaled = v == "scaled";
            else if (a == "--source") o.source = std::stoi(v);
            else if (a == "--init-limit") o.initLimitS = std::stoi(v);
            else if (a == "--run-limit") o.runLimitS = std::stoi(v);
            else if (a == "--busy") o.busy = std::stoi(v);
            else if (a == "--stall-limit") o.stallLimitS = std::stoi(v);
            else return false;
        } catch (...) {
            return false;
        }
    }
    return o.source >= 1 && o.source <= 3 && o.initLimitS > 0 && o.runLimitS > 0 && o.busy >= 0 && o.busy <= 300 &&
           o.stallLimitS >= 0;
}

// Polled by the walk-through's waits, which then close the window.
volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int sig) { g_signal = sig; }

class Walkthrough {
public:
    Walkthrough(CKavrexApp& app, CKavrexDlg& dlg, const Options& o) : m_app(app), m_dlg(dlg), m_o(o) {}

    int Run()
    {
        Say("walk-through: the window is open, " + std::string(m_o.scaled ? "scaled" : "real") + " protocol timing");
        const int index = m_dlg.m_cbSource->findData(m_o.source);
        if (index < 0)
            return NothingToRun("the location source " + std::to_string(m_o.source) +
                                " is not offered: its document did not load (see the event log)");
        m_dlg.m_cbSource->setCurrentIndex(index);
        Q_EMIT m_dlg.m_cbSource->activated(index);
        Say("source: " + m_dlg.m_cbSource->currentText().toStdString());
        Pump(150);
        if (m_o.busy > 0) {
            m_dlg.m_cbThreads->setCurrentIndex(m_o.busy - 1);
            Say("busy limit: " + m_dlg.m_cbThreads->currentText().toStdString());
        }
        Check(m_dlg.m_chkLiftUnits);
        Check(m_dlg.m_chkNodeDevices);
        m_dlg.OnTreeCommand(105);  // unfold the subnets, as a user would to look at them

        Say("initialisation: " + m_dlg.m_btnStart->text().toStdString());
        if (!m_dlg.m_btnStart->isEnabled()) return Fail("the start button is disabled");
        m_dlg.m_btnStart->click();
        if (!WaitFor([&] { return m_dlg.GetState(true) == 3 || m_dlg.GetState(true) == 7; }, m_o.initLimitS))
            return Fail("no end of the initialisation");
        Pump(200);
        if (m_dlg.GetState(true) == 7) {
            // The run ended in its initialisation (no catalogue, say): its report, if it made one.
            WaitFor([&] { return Report(); }, 5);
            Shoot("walkthrough-3-end.png");
            return Finish("the run ended during the initialisation");
        }
        Shoot("walkthrough-1-initialised.png");

        Check(m_dlg.m_chkErasePage);
        Check(m_dlg.m_chkActivate);
        m_dlg.OnTreeCommand(104);  // the tree's popup: every device
        Pump(150);
        if (!WaitFor([&] { return Searched(); }, 10)) Say("update list: the update search has not ended for every device");
        m_dlg.m_btnSelectAll->click();
        Pump(50);
        const size_t checked = m_dlg.m_UpdateList.GetCheckedDevices().size();
        Say("update list: " + std::to_string(m_dlg.m_UpdateList.RowCount()) + " rows, " + std::to_string(checked) +
            " checked");
        if (checked == 0) return Finish("nothing to update");
        if (!m_dlg.m_btnStart->isEnabled()) return Fail("the start button is disabled");
        Say("update: " + m_dlg.m_btnStart->text().toStdString());
        m_dlg.m_btnStart->click();

        bool midShot = false;
        const bool ended = WaitFor(
            [&] {
                if (!midShot && LoadedEnough(checked)) {
                    Shoot("walkthrough-2-loading.png");
                    midShot = true;
                }
                return m_dlg.GetState(true) == 7 && Report();
            },
            m_o.runLimitS);
        if (!ended) return Fail("no end of the update");
        if (!midShot) Shoot("walkthrough-2-loading.png");
        Pump(200);
        Shoot("walkthrough-3-end.png");
        return Finish("the update has ended");
    }

    // Closes the window as its close button does, then waits (bounded) until it has closed.
    void Close()
    {
        if (!m_dlg.isVisible()) return;
        m_dlg.reject();
        WaitFor([&] { return !m_dlg.isVisible(); }, 120, false);
    }

private:
    void Check(QCheckBox* box)
    {
        if (box && box->isEnabled() && !box->isChecked()) box->click();
    }

    // Pumps the window's events and prints the status line whenever it changes.
    void Pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (g_signal) return;
            const std::string status = m_dlg.m_StatusBar ? m_dlg.m_StatusBar->currentMessage().toStdString() : "";
            if (status != m_status) {
                m_status = status;
                if (!status.empty()) Say("status: " + status);
            }
            const int32_t state = m_dlg.GetState(true);
            if (state != m_state) {
                m_state = state;
                Say("state " + std::to_string(state) + ": " + CKavrexDlg::GetStateName(state));
            }
            QThread::msleep(10);
        } while (t.elapsed() < ms);
    }

    bool WaitFor(const std::function<bool()>& done, int limitS, bool stopOnSignal = true)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > qint64(limitS) * 1000) return false;
            if (stopOnSignal && g_signal) return false;
            Pump(100);
        }
        return true;
    }

    std::vector<Device*> Devices() const
    {
        std::vector<Device*> out;
        for (const auto& [id, d] : m_app.m_Registry.m_devices.Snapshot())
            if (m_dlg.IsShown(d)) out.push_back(d);
        return out;
    }

    // Every initialised device has its rows in the update list. The worker may declare the
    // initialisation complete in the pass that initialised the last devices (a monoblock's
    // partner among them) and search their updates only in the next one, so their rows can come
    // after the state; a user waits for the list to fill before checking every row.
    bool Searched() const
    {
        for (Device* d : Devices()) {
            const DeviceKind kind = d->m_nKind.load();
            if (kind == DeviceKind::Link || kind == DeviceKind::Terminal) continue;
            if (d->m_nState.load() == DeviceState::Initialised && m_dlg.m_UpdateList.FindRow(d) < 0) return false;
        }
        return true;
    }

    // Mid-load: a third of the checked devices have ended and some are still at work.
    bool LoadedEnough(size_t checked) const
    {
        const int32_t state = m_dlg.GetState(true);
        if (state < 4 || state == 7) return false;
        size_t ended = 0, loading = 0;
        for (Device* d : Devices()) {
            const DeviceState s = d->m_nState.load();
            if (s == DeviceState::Succeeded || s == DeviceState::Failed) ++ended;
            if (s == DeviceState::Loading) ++loading;
        }
        return loading > 0 && ended * 3 >= checked;
    }

    // The report the window shows at the end, written once it is there.
    bool Report()
    {
        if (m_report) return true;
        for (CReport* r : m_dlg.findChildren<CReport*>()) {
            const std::string text = r->m_edit->toPlainText().toStdString();
            if (text.empty()) continue;
            std::ofstream("report.txt", std::ios::binary) << text << '\n';
            Say("report: " + Here("report.txt"));
            m_report = true;
        }
        return m_report;
    }

    void Shoot(const char* file)
    {
        Pump(50);
        if (m_dlg.grab().save(file, "PNG")) Say("screenshot: " + Here(file));
        else Say(std::string("screenshot: cannot write ") + file);
    }

    static std::string Here(const char* file)
    {
        char buf[4096];
        const char* cwd = ::getcwd(buf, sizeof buf);
        return std::string(cwd ? cwd : ".") + "/" + file;
    }

    // One line per shown device: address, code, state name, and per processor its page and image.
    void WriteDevices()
    {
        std::ofstream out("devices.txt", std::ios::binary);
        for (Device* d : Devices()) {
            out << d->GetAddressText() << '\t' << int(d->m_nState.load()) << '\t' << d->GetStateName();
            const DeviceKind kind = d->m_nKind.load();
            if (kind != DeviceKind::Link && kind != DeviceKind::Terminal) {
                const LiftUpdateInfo& info = static_cast<const UpdatableDevice*>(d)->m_info;
                for (const ProcessorUpdate& p : info.m_updates)
                    if (p.m_pEntry) out << '\t' << p.m_nTargetPage << ' ' << p.m_pEntry->m_strUrl;
            }
            out << '\n';
        }
        Say("devices: " + Here("devices.txt"));
    }

    int Finish(const std::string& why)
    {
        WriteDevices();
        Say("walk-through: " + why);
        return 0;
    }

    int NothingToRun(const std::string& why)
    {
        std::ofstream("devices.txt", std::ios::binary);
        Say("walk-through: nothing to run: " + why);
        return 3;
    }

    int Fail(const std::string& why)
    {
        WriteDevices();
        if (g_signal) {
            Say("walk-through: signal " + std::to_string(int(g_signal)) + " during: " + why);
            return 128 + int(g_signal);
        }
        Say("walk-through: time-out or failure: " + why + " (state " + std::to_string(m_dlg.GetState(true)) + ")");
        for (Device* d : Devices())
            if (d->m_nState.load() != DeviceState::Succeeded)
                Say("  " + d->GetAddressText() + "  " + std::to_string(int(d->m_nState.load())) + "  " + d->GetStateName());
        return 1;
    }

    CKavrexApp& m_app;
    CKavrexDlg& m_dlg;
    Options m_o;
    std::string m_status;
    int32_t m_state = -1;
    bool m_report = false;
};

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: kavrex_walkthrough [--timing real|scaled] [--source 1|2|3] [--busy 1..300] [--init-limit S]\n"
                     "                          [--run-limit S] [--stall-limit S]\n");
        return 2;
    }
    g_clock.start();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_RESTART;  // a repeated signal only asks again
    sigaction(SIGTERM, &sa, nullptr);
    // A background job keeps ignoring Ctrl-C, as its shell wants.
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(SIGINT, &sa, nullptr);
    int qtArgc = 1;
    QApplication qapp(qtArgc, argv);
    PrintedBoxes boxes;
    CKavrexApp::Services services;
    services.boxes = &boxes;
    if (o.scaled) {
        services.timing = ScaledTiming();
        services.http = ScaledHttp();
    }
    if (o.stallLimitS > 0) services.http.lowSpeedTimeS = o.stallLimitS;
    CKavrexApp app({argv[0]}, services);
    app.Begin();
    CKavrexDlg* dlg = app.OpenWindow();
    dlg->show();
    int rc = 1;
    {
        Walkthrough walk(app, *dlg, o);
        rc = walk.Run();
        walk.Close();
    }
    app.End();
    Say("walk-through: the window has closed, exit status " + std::to_string(rc));
    return rc;
}
