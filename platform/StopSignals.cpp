/*
 * Turns SIGTERM and SIGINT into a stop request: the handler keeps the first signal number in a
 * lock-free atomic and writes one byte into a non-blocking self-pipe, whose read end an event loop
 * watches through WakeFd(). Install must run first, and Drain empties the pipe so the descriptor
 * stops being readable.
 */
#include "StopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnSignal(int sig)
{
    const int saved = errno;
    int none = 0;
    // The exchange succeeds only while the value is still 0, so later signals never overwrite the
    // first one.
    g_received.compare_exchange_strong(none, sig);
    const char c = char(sig);
    // When the pipe is full the non-blocking write fails, but the read end is already readable
    // then.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}
}  // namespace

bool StopSignals::Install()
{
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(SIGINT, &sa, nullptr);
    return true;
}

int StopSignals::WakeFd() { return g_pipe[0]; }

void StopSignals::Drain()
{
    char buf[64];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

int StopSignals::Received() { return g_received.load(); }
