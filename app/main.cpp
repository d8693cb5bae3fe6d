#include "AppLogs.h"
#include "KavrexApp.h"
#include "KavrexDlg.h"

#include <QApplication>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int sig)
{
    const char c = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT close the window as its close button does, so that the run ends in order
// and the event log gets its "Stop " line. A repeated one (a terminal's Ctrl-C, then the
// SIGTERM of scripts/run) only asks again.
void CloseOnSignals(CKavrexApp& app, QObject* owner)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&app] {
        char c = 0;
        while (::read(g_signalPipe[0], &c, 1) == 1) {
        }
        CKavrexDlg* dlg = app.m_pMainDlg.load();
        if (dlg && dlg->isVisible()) dlg->reject();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    // A background job keeps ignoring Ctrl-C, as its shell wants.
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(SIGINT, &sa, nullptr);
}
}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // The whole command line goes to the event log; Qt sees only the program's name, so it
    // neither strips nor acts on options of its own (-platform, -style, -reverse, ...).
    std::vector<std::string> args(argv, argv + argc);
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication qapp(qtArgc, argv);
    CKavrexApp app(std::move(args));
    CloseOnSignals(app, &qapp);
    try {
        app.InitInstance();
    } catch (const std::exception& e) {
        BadLog().Write(std::string("Ошибка 0 + ") + e.what());
        ErrorCount().fetch_add(1);
    } catch (...) {
        CountCaught(0);
    }
    return 0;
}
