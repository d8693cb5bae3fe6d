#include "KavrexApp.h"
#include "StopSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <clocale>
#include <string>
#include <vector>

namespace {
// SIGTERM and SIGINT end the program in order in every phase: a box of the start-up closes and
// the start-up ends without the window; the window closes as its close button does, so that a
// run ends first. Either way the event log gets its "Stop " line.
void StopOnSignals(CKavrexApp& app, QObject* owner)
{
    if (!StopSignals::Install()) return;
    auto* notifier = new QSocketNotifier(StopSignals::WakeFd(), QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&app] {
        StopSignals::Drain();
        app.OnStopSignal(StopSignals::Received());
    });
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
    StopOnSignals(app, &qapp);
    return app.Run();
}
