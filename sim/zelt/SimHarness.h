/*
 * Runs the simulator as a forked child and drives it over its D-Bus control interface for tests. A
 * BusLock, taken first, makes each process wait its turn for the session bus's simulator names.
 * SimProcess starts the child, waits until that child itself owns the driver name, and then loads
 * the scenario. Every call after that goes through Call as a blocking method call with a 10 s
 * limit; a failed call gives empty or zero results, or an error string where the method returns
 * text. Stop asks the child to quit, kills it if needed, and waits for the names to go free.
 */
#pragma once
// For tests and benches: runs zelt-sim as a child process on the current session bus and
// drives its control interface. Every user of the bus takes one lock first, so that tests
// that ctest runs in parallel under one dbus-run-session never see each other's simulator.
#include "DBusSession.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusReply>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <signal.h>
#include <sys/prctl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelt {

// Polls done every 10 ms until it is true (true) or the time has passed (false); a done that is
// already true returns at once without sleeping.
inline bool WaitFor(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Exclusive use of the session bus's simulator names for this process.
class BusLock {
public:
    // The lock file's name comes from a hash of the bus address, or of an empty string when none
    // is set.
    BusLock()
    {
        const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string path =
            "/tmp/kavrex-zelt-" + std::to_string(std::hash<std::string>()(addr ? addr : "")) + ".lock";
        // O_CLOEXEC keeps the forked simulator from carrying this descriptor past exec, so the
        // lock never outlives the test process.
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A busy lock is retried every 10 ms for up to 100 s; a failed open or a timeout leaves
        // Locked false, and SimProcess then never touches the bus.
        m_locked = m_fd >= 0 && WaitFor([this] { return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }, 100000);
    }
    ~BusLock()
    {
        // Closing the descriptor releases the flock for the next waiting process.
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// The scenario text that the constructor and Start load by default; its first line is the format
// line that the text starts with.
inline const char* kDefaultScenario =
    "zelt-scenario 1\n"
    "default-subnet 1\n"
    "subnet 1 Первая\n"
    "subnet 2 Вторая\n"
    "hub 1 3 2\n"
    "slot 1 3 4\n"
    "hub 2 3 2\n"
    "lift 1 3 2 5 Лифт 5\n"
    "lift 1 3 2 6 Лифт 6\n"
    "lift 1 3 4 5 Лифт 5 в слоте 4\n";

class SimProcess {
public:
    // Without the lock nothing starts, and Error reports it; otherwise a private bus connection is
    // opened and Start's result becomes the error text.
    explicit SimProcess(const std::string& scenario = kDefaultScenario)
    {
        if (!m_lock.Locked()) {
            m_error = "bus lock not taken";
            return;
        }
        DBusSession::EnsureQtCore();
        // A connection name of its own for each instance, so that tearing this connection down
        // leaves other connections in the process alone.
        m_busName = DBusSession::NewConnectionName("zelt-harness");
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_busName);
        m_error = Start(scenario);
    }
    // Starts the simulator (again, after Stop) with the scenario; empty when it runs.
    std::string Start(const std::string& scenario = kDefaultScenario)
    {
        // Any running child is stopped first, so Start also serves as a restart.
        if (!m_lock.Locked() || !m_bus.isConnected()) return "no session bus";
        Stop();
        // A simulator of an earlier test may still be leaving.
        if (!WaitFor([this] { return !Owned("org.zur.ZeltDrv"); }, 5000)) return "the names stay taken";
        // The parent's pid is read before fork so that the child can tell whether the parent it
        // started under is still there.
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid < 0) return "cannot start";
        if (m_pid == 0) {
            // The simulator goes with the test, also when the test crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the test died between fork and prctl, the death signal would never come, so the
            // child leaves at once instead of running orphaned.
            if (::getppid() != parent) ::_exit(1);
            ::execl(KAVREX_ZELT_SIM, KAVREX_ZELT_SIM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready means the name's owner pid is this child; a child that exits first ends the wait
        // early, and Exited has then set m_pid to 0, which the second check catches.
        if (!WaitFor([this] { return Exited() || OwnedByChild("org.zur.ZeltDrv"); }, 10000) || m_pid <= 0)
            return "the simulator did not take its names";
        return Load(scenario);
    }
    ~SimProcess()
    {
        Stop();
        // This object's handle is replaced with an unconnected one before the named connection is
        // disconnected.
        m_bus = QDBusConnection(QString());
        if (!m_busName.isEmpty()) QDBusConnection::disconnectFromBus(m_busName);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Empty when running with its scenario; else what went wrong.
    const std::string& Error() const { return m_error; }

    void Stop()
    {
        // Nothing to do when no child is running or it has already been reaped.
        if (m_pid <= 0) return;
        // A polite Quit first; after 5 s without an exit the child is killed and reaped, and m_pid
        // is cleared in both paths.
        Call("Quit");
        if (!WaitFor([this] { return Exited(); }, 5000)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
        // The result is ignored: Start runs the same wait again and reports names that stay taken.
        WaitFor([this] { return !Owned("org.zur.ZeltDrv"); }, 5000);
    }

    std::string Load(const std::string& scenario)
    {
        QDBusReply<QString> r = Call("LoadScenario", {QString::fromStdString(scenario)});
        // The simulator answers with an empty string on success; a bus error comes back as text
        // prefixed with the method name.
        return r.isValid() ? r.value().toStdString() : "LoadScenario: " + r.error().message().toStdString();
    }
    void FailNextSends(int count, int32_t code) { Call("FailNextSends", {count, code}); }
    // Connect calls of a client that connected before answer with a bus error, as on a
    // connection the bus has given up; a new client connects.
    void FailNextConnects(int count) { Call("FailNextConnects", {count}); }
    void EmitFrame(int subnet, const std::vector<uint8_t>& frame) { Call("EmitFrame", {subnet, Bytes(frame)}); }
    void EmitForeign(int subnet, const std::vector<uint8_t>& frame) { Call("EmitForeign", {subnet, Bytes(frame)}); }
    void SendVoiceLink(int subnet, int node, int slot, int value) { Call("SendVoiceLink", {subnet, node, slot, value}); }
    void SendNotify(int value) { Call("SendNotify", {value}); }
    void Reset() { Call("Reset"); }
    // A device is a lift unit (addr >= 0) or the node device of its slot (addr -1).
    std::vector<std::string> DumpDevice(int subnet, int node, int slot, int addr)
    {
        std::vector<std::string> r;
        QDBusReply<QStringList> m = Call("DumpDevice", {subnet, node, slot, addr});
        // A failed call gives an empty list rather than an error.
        for (const QString& s : m.isValid() ? m.value() : QStringList()) r.push_back(s.toStdString());
        return r;
    }
    std::vector<uint8_t> PageData(int subnet, int node, int slot, int addr, int page)
    {
        QDBusReply<QByteArray> m = Call("PageData", {subnet, node, slot, addr, page});
        // Page bytes as a plain vector; empty when the call fails.
        const QByteArray b = m.isValid() ? m.value() : QByteArray();
        return std::vector<uint8_t>(b.begin(), b.end());
    }
    struct DeviceCounts {
        int iapRequests = 0, probes = 0, activePage = 0;
        std::vector<int> commands;           // node devices: every command received
        std::vector<int64_t> requestTimes;   // steady clock, ms, of every IAP request
    };
    DeviceCounts DeviceCounters(int subnet, int node, int slot, int addr)
    {
        DeviceCounts r;
        QDBusReply<QVariantMap> m = Call("DeviceCounters", {subnet, node, slot, addr});
        // A failed call leaves every count at zero and both lists empty.
        if (!m.isValid()) return r;
        const QVariantMap v = m.value();
        r.iapRequests = v.value(QStringLiteral("iap-requests")).toInt();
        r.probes = v.value(QStringLiteral("probes")).toInt();
        r.activePage = v.value(QStringLiteral("active-page")).toInt();
        // qdbus_cast unpacks the lists whether they arrive as plain variants or as D-Bus
        // arguments.
        for (int c : qdbus_cast<QList<int>>(v.value(QStringLiteral("commands")))) r.commands.push_back(c);
        for (qlonglong t : qdbus_cast<QList<qlonglong>>(v.value(QStringLiteral("request-times"))))
            r.requestTimes.push_back(t);
        return r;
    }
    std::string SetFault(int subnet, int node, int slot, int addr, int request, const std::string& kind,
                         const std::string& value = {})
    {
        QDBusReply<QString> r = Call("SetFault", {subnet, node, slot, addr, request, QString::fromStdString(kind),
                                                  QString::fromStdString(value)});
        return r.isValid() ? r.value().toStdString() : "SetFault: " + r.error().message().toStdString();
    }
    // Serves the text from "mng" or "disp" until the next scenario; empty or an error.
    std::string ServeDocument(const std::string& server, const std::string& text)
    {
        QDBusReply<QString> r = Call("ServeDocument", {QString::fromStdString(server), QString::fromStdString(text)});
        return r.isValid() ? r.value().toStdString() : "ServeDocument: " + r.error().message().toStdString();
    }
    std::map<std::string, int> Counters()
    {
        std::map<std::string, int> r;
        QDBusReply<QVariantMap> m = Call("Counters");
        const QVariantMap values = m.isValid() ? m.value() : QVariantMap();
        // Each counter name maps to its integer value; an error reply gives an empty map.
        for (auto it = values.begin(); it != values.end(); ++it) r[it.key().toStdString()] = it.value().toInt();
        return r;
    }
    std::vector<std::string> RequestLog()
    {
        std::vector<std::string> r;
        QDBusReply<QStringList> m = Call("RequestLog");
        const QStringList lines = m.isValid() ? m.value() : QStringList();
        for (const QString& s : lines) r.push_back(s.toStdString());
        return r;
    }

private:
    static QByteArray Bytes(const std::vector<uint8_t>& v)
    {
        return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
    }
    QDBusMessage Call(const char* method, const QList<QVariant>& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.zur.ZeltSim"), QStringLiteral("/Control"),
                                                        QStringLiteral("org.zur.ZeltSim.Control1"), QLatin1String(method));
        m.setArguments(args);
        // The bus must not launch a service for this name; only the forked child is meant to
        // answer.
        m.setAutoStartService(false);
        // Blocks for up to 10 s; an error or timeout comes back as an error message, which makes
        // any QDBusReply built from it invalid.
        return m_bus.call(m, QDBus::Block, 10000);
    }
    bool Owned(const char* name) { return m_bus.interface()->isServiceRegistered(QLatin1String(name)).value(); }
    bool OwnedByChild(const char* name)
    {
        if (!Owned(name)) return false;
        QDBusReply<uint> pid = m_bus.interface()->servicePid(QLatin1String(name));
        // Owned by this child only; a simulator left from another test has a different pid and
        // does not count.
        return pid.isValid() && static_cast<pid_t>(pid.value()) == m_pid;
    }
    bool Exited()
    {
        // Reaps the child without blocking; once it is reaped m_pid is 0, so later Stop calls do
        // nothing.
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = 0;
        return m_pid <= 0;
    }
    // Declared first, so the lock is taken before the constructor body touches the bus and
    // released only after the other members are destroyed.
    BusLock m_lock;
    QString m_busName;
    QDBusConnection m_bus{QString()};
    pid_t m_pid = 0;
    std::string m_error;
};

}  // namespace zelt
