/*
 * Keeps the location source in a process-wide atomic and applies program-state requests under the
 * state lock.
 */
#include "RunState.h"

#include "WorkerWake.h"

namespace {
std::atomic<int32_t> g_nLocationSource{0};
}

int32_t GetLocationSource() { return g_nLocationSource.load(); }
void SetLocationSource(int32_t source)
{
    g_nLocationSource.store(source);
    // The worker is woken after the store, so it sees the new source.
    WorkerWake().Notify();
}

int32_t RunState::GetState(bool lock) const
{
    if (!lock) return m_nState.load();
    std::lock_guard<std::mutex> g(m_hStateLock);
    return m_nState.load();
}

int32_t RunState::ApplyRequest(const StateRequest& request, bool lock)
{
    // The lock is taken only when asked and released on every return.
    std::unique_lock<std::mutex> g(m_hStateLock, std::defer_lock);
    if (lock) g.lock();
    const int32_t old = m_nState.load();
    if (!request.Applies(old)) return 0;
    if (request.nRunning >= 0) m_bRunning.store(request.nRunning != 0);
    m_nState.store(static_cast<int32_t>(request.nState));
    return old;
}
