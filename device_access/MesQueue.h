#pragma once
#include "Mes.h"

#include <deque>
#include <mutex>

// The packets of one device, pushed by the receive sink and taken by the device's loader.
class CMesQueue {
public:
    CMesQueue() = default;
    CMesQueue(const CMesQueue&) = delete;
    CMesQueue& operator=(const CMesQueue&) = delete;

    bool Push(const CMes& mes);
    // The oldest packet, removed; false when there is none.
    bool Pop(CMes& mes);

private:
    std::mutex m_lock;  // leaf
    std::deque<CMes> m_queue;
};
