/*
 * Builds the event on a mutex, a condition variable and a flag. Set raises the flag and wakes the
 * waiters, and Wait sleeps until the flag is up; for an auto-reset event, Wait lowers the flag
 * again for the one waiter that got through.
 */
#include "Event.h"

#include <chrono>

Event::Event(Kind kind, bool signalled) : m_kind(kind), m_signalled(signalled) {}

void Event::Set()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_signalled = true;
    }
    if (m_kind == Kind::ManualReset) m_cv.notify_all();
    else m_cv.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_signalled = false;
}

bool Event::Wait(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> g(m_mutex);
    const auto ready = [this] { return m_signalled; };
    if (timeout_ms == kInfinite) {
        m_cv.wait(g, ready);
    } else if (!m_cv.wait_for(g, std::chrono::milliseconds(timeout_ms), ready)) {
        return false;
    }
    // The flag is cleared under the same lock that saw it, so only one waiter passes for each
    // raised flag.
    if (m_kind == Kind::AutoReset) m_signalled = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_signalled;
}
