// zelt-sim: the simulated communication server, network manager and dispatch server on the
// session bus. Usage: zelt-sim [--scenario FILE]
#include "ZeltSim.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtDBus/QDBusConnectionInterface>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Only --scenario FILE is accepted. A later --scenario replaces an earlier one, and without it
    // the network starts from a default Scenario.
    QCoreApplication app(argc, argv);
    SimState state;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--scenario") && i + 1 < args.size()) {
            QFile f(args[++i]);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "zelt-sim: cannot read %s\n", qPrintable(f.fileName()));
                return 2;
            }
            Scenario s;
            std::string error;
            if (!Scenario::Parse(f.readAll().toStdString(), s, error)) {
                std::fprintf(stderr, "zelt-sim: %s: %s\n", qPrintable(f.fileName()), error.c_str());
                return 2;
            }
            state.net = SimNetwork(std::move(s));
        } else {
            std::fprintf(stderr, "usage: zelt-sim [--scenario FILE]\n");
            return 2;
        }
    }
    // zelt-sim owns every name; zelt-sim-foreign owns none and carries EmitForeign's signals.
    state.bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("zelt-sim"));
    state.foreign = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("zelt-sim-foreign"));
    if (!state.bus.isConnected() || !state.foreign.isConnected()) {
        std::fprintf(stderr, "zelt-sim: no session bus\n");
        return 2;
    }
    CommObject comm(state);
    ConfigObject config(state);
    GeographyObject geography(state);
    ControlObject control(state);
    const auto opts = QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals;
    state.bus.registerObject(QStringLiteral("/ZeltDrv"), &comm, opts);
    // comm starts as the very connection that owns the names; only Restart gives it a connection
    // of its own.
    state.comm = state.bus;
    // Restart re-exports this object on its new connection. It lives on main's stack for as long
    // as the event loop runs.
    state.commObject = &comm;
    state.bus.registerObject(QStringLiteral("/ZeltMng"), &config, opts);
    state.bus.registerObject(QStringLiteral("/ZeltDisp"), &geography, opts);
    state.bus.registerObject(QStringLiteral("/Control"), &control, opts);
    // Control first: whoever sees the server names may use it at once.
    for (const char* name : {"org.zur.ZeltSim", "org.zur.ZeltDisp", "org.zur.ZeltMng", "org.zur.ZeltDrv"}) {
        // The communication server's name passes to its new instance when it restarts.
        const auto replace = std::strcmp(name, "org.zur.ZeltDrv") == 0 ? QDBusConnectionInterface::AllowReplacement
                                                                       : QDBusConnectionInterface::DontAllowReplacement;
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r =
            state.bus.interface()->registerService(QLatin1String(name), QDBusConnectionInterface::DontQueueService, replace);
        if (!r.isValid() || r.value() != QDBusConnectionInterface::ServiceRegistered) {
            std::fprintf(stderr, "zelt-sim: the name %s is taken\n", name);
            return 3;
        }
    }
    // A scenario given at start may keep a server off the bus.
    state.ApplyNames();
    // Signals are emitted and bus calls answered only from here on, all on the main thread.
    return app.exec();
}
