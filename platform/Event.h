#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Signalled/non-signalled event. An auto-reset event lets one waiter through per Set;
// a manual-reset event stays signalled until Reset.
class Event {
public:
    enum class Kind { AutoReset, ManualReset };
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    explicit Event(Kind kind, bool signalled = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within timeout_ms (kInfinite waits for ever).
    bool Wait(uint32_t timeout_ms = kInfinite);
    bool IsSet() const;

private:
    const Kind m_kind;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};
