#pragma once
#include "Mes.h"

#include <deque>
#include <mutex>

// A device loader's first-in-first-out queue of received packets. The receive thread
// pushes, the loader pops; each operation holds the lock only for itself.
class CMesQueue {
public:
    bool Push(const CMes& mes);
    // The oldest packet, removed; false when the queue is empty.
    bool Pop(CMes& mes);

private:
    std::mutex m_lock;
    std::deque<CMes> m_queue;
};
