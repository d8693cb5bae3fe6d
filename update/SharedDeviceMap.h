#pragma once
#include "DeviceMap.h"

#include <cstddef>
#include <mutex>

// The map of all records of a run, which grows on the window's thread while other threads
// walk it: every walk works on a snapshot, and every insertion takes the same short lock.
class SharedDeviceMap {
public:
    DeviceMap Snapshot() const;
    void Insert(Device* record);
    void Merge(const DeviceMap& records);
    size_t Size() const;

private:
    mutable std::mutex m_lock;  // leaf
    DeviceMap m_map;
};
