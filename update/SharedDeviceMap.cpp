/*
 * Each operation holds m_lock only for one map access; Snapshot returns a copy, so callers walk it
 * without the lock.
 */
#include "SharedDeviceMap.h"

#include "Device.h"

DeviceMap SharedDeviceMap::Snapshot() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_map;
}

void SharedDeviceMap::Insert(Device* record)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Replaces any record already under that id.
    m_map[record->m_nId] = record;
}

void SharedDeviceMap::Merge(const DeviceMap& records)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_map.insert(records.begin(), records.end());
}

size_t SharedDeviceMap::Size() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_map.size();
}
