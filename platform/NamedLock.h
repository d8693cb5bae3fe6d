#pragma once
#include <string>

// A lock known by name to every process of this user: flock on a file in the runtime
// folder. The kernel drops it when the process dies; two holders in one process conflict too.
class NamedLock {
public:
    explicit NamedLock(std::string name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Does not wait: false when another holder has it (or the lock file cannot be made).
    bool TryLock();
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }

    // The file that stands for the name; any name maps to one plain file name.
    static std::string PathFor(const std::string& name);

private:
    std::string m_name;
    int m_fd = -1;
};
