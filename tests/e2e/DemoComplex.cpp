/*
 * Starts the demo-complex bash script as a child process in its own process group, waits for the
 * command it runs to report its environment, reads the state files the script writes, and ends and
 * reaps it. The constructor forks. Ready fills m_env from the ready file. WaitExit caches the exit
 * status in m_status, which Signal checks so that nothing is sent once the script is reaped. The
 * sim_control functions make blocking D-Bus calls to the simulator, and on any failed reply they
 * return an empty value (or -1).
 */
#include "DemoComplex.h"

#include "DBusSession.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Polls every 20 ms and checks done before the deadline, so a predicate that is already true
// returns true at once.
bool WaitFor(const auto& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string CurrentFolder()
{
    char cwd[4096];
    // Falls back to "." when getcwd fails.
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}
}  // namespace

DemoComplex::DemoComplex(const Options& options)
{
    const std::string here = CurrentFolder();
    m_runDir = here + "/run";
    m_readyFile = here + "/command.env";
    std::vector<std::string> argv = {"/bin/bash", KAVREX_SOURCE_DIR "/scripts/demo-complex", "--run-dir", m_runDir,
                                     "--build", KAVREX_BUILD_DIR};
    // Each option is added as a flag followed by its value, once per rule, copy and hash.
    if (!options.scenario.empty()) argv.insert(argv.end(), {"--scenario", options.scenario});
    for (const std::string& rule : options.firmwareRules) argv.insert(argv.end(), {"--fw-rule", rule});
    for (const std::string& copy : options.firmwareCopies) argv.insert(argv.end(), {"--fw-copy", copy});
    for (const std::string& hash : options.catalogueHashes) argv.insert(argv.end(), {"--fw-hash", hash});
    argv.push_back("--");
    // sh -c takes the argument after the script as $0, so "$0" is m_readyFile. Writing to a .tmp
    // file and then renaming means the file never appears half-written. exec keeps the pid, so
    // COMMAND_PID names the sleep.
    if (options.command.empty()) {
        // The command's own id first: it becomes the sleep.
        argv.insert(argv.end(), {"/bin/sh", "-c",
                                 "{ echo COMMAND_PID=$$; env; } > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 600",
                                 m_readyFile});
    } else {
        argv.insert(argv.end(), options.command.begin(), options.command.end());
    }
    std::vector<char*> args;
    // args points into the argv strings, so argv must outlive execv.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The parent id is taken before fork so the child can see that its parent died before
    // PR_SET_PDEATHSIG took effect.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setpgid(0, 0);
        // As from a terminal: whatever this process ignores or blocks, the script must see.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Both sides call setpgid, so the group exists before kill(-m_pid) whichever side runs first.
    if (m_pid > 0) ::setpgid(m_pid, m_pid);
}

DemoComplex::~DemoComplex()
{
    if (m_pid <= 0) return;
    // SIGTERM goes to the script alone. If it has not ended after 15 s, the whole group is killed
    // and reaped.
    Signal(SIGTERM, false);
    if (WaitExit(15000) < 0) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool DemoComplex::Ready(int timeoutMs)
{
    // Stops waiting early if the script exits. In that case the ready file is still missing and
    // the method returns false.
    const bool ready = WaitFor([&] { return ::access(m_readyFile.c_str(), R_OK) == 0 || WaitExit(0) >= 0; }, timeoutMs);
    if (!ready || ::access(m_readyFile.c_str(), R_OK) != 0) return false;
    std::ifstream in(m_readyFile);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Lines are split at the first '=', so values that contain '=' are kept whole, and lines
        // without '=' are skipped.
        if (eq != std::string::npos) m_env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

std::string DemoComplex::Env(const std::string& name) const
{
    const auto it = m_env.find(name);
    // A missing name yields an empty string.
    return it == m_env.end() ? std::string() : it->second;
}

std::map<std::string, pid_t> DemoComplex::Processes() const
{
    std::map<std::string, pid_t> r;
    std::ifstream in(StateDir() + "/pids");
    std::string name;
    pid_t pid = 0;
    while (in >> name >> pid) r[name] = pid;
    return r;
}

void DemoComplex::Signal(int sig, bool group)
{
    // Once m_status is set the child is reaped, so its id may belong to another process and no
    // signal is sent.
    if (m_pid > 0 && m_status < 0) ::kill(group ? -m_pid : m_pid, sig);
}

int DemoComplex::WaitExit(int timeoutMs)
{
    if (m_status >= 0 || m_pid <= 0) return m_status;
    int status = 0;
    const bool ended = WaitFor(
        [&] {
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            return r == m_pid || (r < 0 && errno != EINTR);
        },
        timeoutMs);
    if (!ended) return -1;
    // A signal death gives 128 plus the signal number, for example SIGINT gives 130 and SIGTERM
    // gives 143.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
}

bool ProcessExists(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // "pid (name) S ...": the state follows the closing parenthesis.
    const auto close = text.rfind(')');
    // rfind is used because the name itself may contain ')'. A missing or short line after ')'
    // still counts as existing, and only 'Z' (zombie) counts as ended.
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

namespace sim_control {
namespace {
QDBusMessage Call(const char* method, const QList<QVariant>& args = {})
{
    DBusSession::EnsureQtCore();
    // The connection name is made once and reused for every call.
    static const QString name = DBusSession::NewConnectionName("demo-control");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.zur.ZeltSim"), QStringLiteral("/Control"),
                                                    QStringLiteral("org.zur.ZeltSim.Control1"), QLatin1String(method));
    m.setArguments(args);
    // With auto-start off, an absent simulator makes the call fail instead of being started.
    m.setAutoStartService(false);
    return bus.call(m, QDBus::Block, 10000);
}
}  // namespace

std::vector<std::string> DumpDevice(int subnet, int node, int slot, int addr)
{
    QDBusReply<QStringList> r = Call("DumpDevice", {subnet, node, slot, addr});
    std::vector<std::string> lines;
    for (const QString& s : r.isValid() ? r.value() : QStringList()) lines.push_back(s.toStdString());
    return lines;
}

std::map<std::string, int> Counters()
{
    QDBusReply<QVariantMap> r = Call("Counters");
    std::map<std::string, int> out;
    const QVariantMap values = r.isValid() ? r.value() : QVariantMap();
    for (auto it = values.begin(); it != values.end(); ++it) out[it.key().toStdString()] = it.value().toInt();
    return out;
}

int Probes(int subnet, int node, int slot, int addr)
{
    QDBusReply<QVariantMap> r = Call("DeviceCounters", {subnet, node, slot, addr});
    // Gives -1 on a failed call and 0 when the reply has no "probes" entry.
    return r.isValid() ? r.value().value(QStringLiteral("probes")).toInt() : -1;
}

std::vector<unsigned char> PageData(int subnet, int node, int slot, int addr, int page)
{
    QDBusReply<QByteArray> r = Call("PageData", {subnet, node, slot, addr, page});
    const QByteArray bytes = r.isValid() ? r.value() : QByteArray();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}
}  // namespace sim_control
