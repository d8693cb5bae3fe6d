#pragma once
#include <atomic>
#include <mutex>
#include <thread>

// A mutex that records a small owner code while held (who took the device table: 1 start
// button, 2 worker pass, 3 worker idle check) and refuses a second take by its holder.
class OwnerLock {
public:
    void Lock(int owner);
    bool TryLock(int owner);
    void Unlock();
    // 0 while free.
    int Owner() const { return m_owner.load(); }
    bool HeldByMe() const { return m_holder.load() == std::this_thread::get_id(); }

    class Guard {
    public:
        Guard(OwnerLock& lock, int owner) : m_lock(lock) { m_lock.Lock(owner); }
        ~Guard() { m_lock.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        OwnerLock& m_lock;
    };

private:
    std::mutex m_mutex;
    std::atomic<int> m_owner{0};
    std::atomic<std::thread::id> m_holder{};
};
