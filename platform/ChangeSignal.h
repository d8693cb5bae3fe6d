#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A count of changes that threads sleep on. A waiter reads Count() before it looks at what it
// waits for and then waits for the count to move on: a change made between the look and the
// wait is never lost, and every waiter sees every change. Any thread may notify, also under
// its own locks (the count's lock is a leaf).
class ChangeSignal {
public:
    ChangeSignal() = default;
    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

    uint64_t Count() const;
    void Notify();
    // True once the count differs from `seen`; false when timeout_ms passed first.
    bool WaitChange(uint64_t seen, uint32_t timeout_ms) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    uint64_t m_nCount = 0;
};
