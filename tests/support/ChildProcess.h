#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// A helper program run by a test: its stdout is a pipe, it gets SIGTERM when the test
// process dies, and it is ended (SIGTERM, then SIGKILL) and reaped on destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // One line of its stdout without the line break; empty after the time-out or at its end.
    std::string ReadLine(int timeoutMs);
    void Stop();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Runs a program to its end; its exit status (-1 when it could not run).
int RunProgram(const std::vector<std::string>& argv);

// A TCP port of the loopback interface that was free a moment ago.
int FreeLoopbackPort();
// Waits until something accepts connections on the loopback port.
bool WaitForPort(int port, int timeoutMs);
