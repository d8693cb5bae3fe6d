/*
 * A mutex-guarded deque of packets: Push appends at the back, and Pop copies out and removes the
 * front.
 */
#include "MesQueue.h"

bool CMesQueue::Push(const CMes& mes)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.push_back(mes);
    return true;
}

bool CMesQueue::Pop(CMes& mes)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_queue.empty()) return false;
    mes = m_queue.front();
    m_queue.pop_front();
    return true;
}
