/*
 * Notify raises the count under its lock and then wakes every waiter, and WaitChange sleeps until
 * the count differs from the caller's earlier reading or the timeout passes.
 */
#include "ChangeSignal.h"

#include <chrono>

uint64_t ChangeSignal::Count() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_nCount;
}

void ChangeSignal::Notify()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_nCount;
    }
    m_cv.notify_all();
}

bool ChangeSignal::WaitChange(uint64_t seen, uint32_t timeout_ms) const
{
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return m_nCount != seen; });
}
