#pragma once
#include "WorkerWake.h"

#include <atomic>

// A value of the run state that the worker's passes depend on: an atomic whose every store
// notifies WorkerWake, so that a worker sleeping after a pass that started nothing looks again.
template <class T>
class WakingAtomic {
public:
    constexpr WakingAtomic(T value) noexcept : m_value(value) {}
    WakingAtomic(const WakingAtomic&) = delete;
    WakingAtomic& operator=(const WakingAtomic&) = delete;

    T load() const noexcept { return m_value.load(); }
    operator T() const noexcept { return m_value.load(); }
    void store(T value)
    {
        m_value.store(value);
        WorkerWake().Notify();
    }
    WakingAtomic& operator=(T value)
    {
        store(value);
        return *this;
    }

private:
    std::atomic<T> m_value;
};
