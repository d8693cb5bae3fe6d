/*
 * Runs helper programs for tests and probes loopback ports. ChildProcess forks, turns the child's
 * stdout into a pipe the parent reads line by line, and on Stop or destruction sends SIGTERM, then
 * SIGKILL after 5 s, and reaps the child. RunProgram blocks until a program ends and returns its
 * exit status. FreeLoopbackPort and WaitForPort let a test choose a port for a server and then
 * wait until that server listens on it.
 */
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
std::vector<char*> ArgvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

bool WaitExit(pid_t pid, int timeoutMs, int* status)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // A failing waitpid other than EINTR, such as ECHILD for a child that is already reaped,
        // also ends the wait, because nothing is left to wait for.
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}
}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program; dup2 below gives the child a
    // stdout copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The argv array is built before fork, so the child only calls exec and _exit.
    auto args = ArgvOf(argv);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, no signal will come, so the child quits at once.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(fds[1], 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    m_out = fds[0];
    // A failed fork still leaves the read end open; Stop closes it and leaves Started() false.
    if (m_pid < 0) Stop();
}

ChildProcess::~ChildProcess() { Stop(); }

void ChildProcess::Stop()
{
    if (m_pid > 0) {
        int status = 0;
        ::kill(m_pid, SIGTERM);
        if (!WaitExit(m_pid, 5000, &status)) {
            ::kill(m_pid, SIGKILL);
            WaitExit(m_pid, 5000, &status);
        }
    }
    // The fields are reset, so a second Stop, such as the destructor's after an explicit call,
    // does nothing.
    m_pid = -1;
    if (m_out >= 0) ::close(m_out);
    m_out = -1;
}

std::string ChildProcess::ReadLine(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_out >= 0) {
        const auto nl = m_buffer.find('\n');
        // Output from earlier reads is served first: a buffer holding "12\n34" returns "12" and
        // keeps "34" for the next call.
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{m_out, POLLIN, 0};
        // A poll time-out or interruption loops back, and the time check above then ends the wait.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        // End of file or a read error returns empty, and any partial last line stays in m_buffer.
        if (n <= 0) break;
        m_buffer.append(buf, static_cast<size_t>(n));
    }
    return {};
}

int RunProgram(const std::vector<std::string>& argv)
{
    auto args = ArgvOf(argv);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal or a failed fork gives -1; a failed exec gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // Binding port 0 lets the kernel choose a free port; the socket is closed again, so another
    // program can still take the port before the server does, and 0 means no port was found.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool WaitForPort(int port, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // A new socket for each attempt, since a socket whose connect failed cannot be used again.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}
