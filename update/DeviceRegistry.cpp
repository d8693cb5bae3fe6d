/*
 * Answers address queries over the registry's lift and node-device records, and finds and adds
 * link records. The range queries build a predicate with LiftsAt or HubsAt and let Collect walk
 * the map in id order, copying what matches. FindLift searches the sorted index that IndexLifts
 * builds during Init, and walks m_lifts instead when the map's size differs from the size recorded
 * at indexing. A process-wide atomic pointer holds the registry that SetRegistry installed.
 */
#include "DeviceRegistry.h"

#include "AppLogs.h"
#include "HubDevice.h"
#include "LiftAddress.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"
#include "QelvoPult.h"
#include "Root.h"

#include <algorithm>

namespace {
// Atomic, so a thread calling GetRegistry reads either null or the whole pointer that SetRegistry
// stored.
std::atomic<CDeviceRegistry*> g_registry{nullptr};

// The records of `map` that `match` accepts; what was collected before a failure is kept.
template <class Record, class Match>
DeviceMap Collect(const DeviceMap& map, int site, Match match)
{
    DeviceMap found;
    try {
        for (const auto& [id, record] : map)
            if (match(*static_cast<const Record*>(record))) found[id] = record;
    } catch (...) {
        // The site number is passed only to CountCaught, and the records matched before the throw
        // are still returned.
        CountCaught(site);
    }
    return found;
}

// parts counts the leading address numbers compared: 1 is the subnet only, 2 adds the node (UM),
// and 3 adds the slot; the source is always compared and Addr never is. For example, LiftsAt(2, 4,
// 7, 0, s) accepts any lift of source s at subnet 4, node 7 and any slot, and the slot argument 0
// is ignored.
auto LiftsAt(int parts, int32_t subNet, int32_t um, int32_t slot, DeviceSource source)
{
    return [=](const LiftDevice& lift) {
        const LiftAddress& a = lift.m_info.m_liftAddress;
        return lift.m_nSource == source && a.SubNet == subNet && (parts < 2 || a.UM == um) &&
               (parts < 3 || a.Slot == slot);
    };
}

// The same rule as LiftsAt, but with no source test, so node devices of every source match.
auto HubsAt(int parts, int32_t subNet, int32_t um, int32_t slot)
{
    return [=](const HubDevice& hub) {
        const HubAddress& a = hub.m_info.m_hubAddress;
        return a.SubNet == subNet && (parts < 2 || a.UM == um) && (parts < 3 || a.Slot == slot);
    };
}
}  // namespace

CDeviceRegistry* GetRegistry() { return g_registry.load(); }
void SetRegistry(CDeviceRegistry* registry) { g_registry.store(registry); }

CDeviceRegistry::CDeviceRegistry() = default;

// The records are never freed; they are not used once the registry has gone.
CDeviceRegistry::~CDeviceRegistry() = default;

DeviceMap CDeviceRegistry::GetLiftsInSlot(int32_t subNet, int32_t um, int32_t slot, DeviceSource source) const
{
    return Collect<LiftDevice>(m_lifts, 82, LiftsAt(3, subNet, um, slot, source));
}

DeviceMap CDeviceRegistry::GetLiftsInUm(int32_t subNet, int32_t um, DeviceSource source) const
{
    return Collect<LiftDevice>(m_lifts, 82, LiftsAt(2, subNet, um, 0, source));
}

DeviceMap CDeviceRegistry::GetLiftsInSubNet(int32_t subNet, DeviceSource source) const
{
    return Collect<LiftDevice>(m_lifts, 160, LiftsAt(1, subNet, 0, 0, source));
}

DeviceMap CDeviceRegistry::GetHubsInUm(int32_t subNet, int32_t um) const
{
    return Collect<HubDevice>(m_hubs, 161, HubsAt(2, subNet, um, 0));
}

DeviceMap CDeviceRegistry::GetHubsInSubNet(int32_t subNet) const
{
    return Collect<HubDevice>(m_hubs, 158, HubsAt(1, subNet, 0, 0));
}

HubDevice* CDeviceRegistry::FindHub(int32_t subNet, int32_t um, int32_t slot) const
{
    try {
        const auto at = HubsAt(3, subNet, um, slot);
        for (const auto& entry : m_hubs) {
            auto* hub = static_cast<HubDevice*>(entry.second);
            // The walk is in id order, so the first record at that address wins.
            if (at(*hub)) return hub;
        }
    } catch (...) {
        CountCaught(156);
    }
    return nullptr;
}

LiftDevice* CDeviceRegistry::FindLift(int32_t subNet, int32_t um, int32_t slot, int32_t addr, DeviceSource source,
                                      int32_t directNumber) const
{
    try {
        LiftAddress searched;
        // A direct number whose subnet does not fit was refused when the records were made.
        if (!LiftAddress::ApplyDirectNumber(LiftAddress(subNet, um, slot, addr), directNumber, searched)) return nullptr;
        // m_liftIndexOf starts at SIZE_MAX, so the scan is used until IndexLifts has run, and
        // again once m_lifts has changed size.
        if (m_liftIndexOf != m_lifts.size()) return ScanLifts(searched, source);
        // The key's field order (source, subnet, node, slot, Addr) is the same as the tuples
        // IndexLifts sorted, so lower_bound lands on the first entry with this key.
        const LiftKey key(static_cast<int>(source), searched.SubNet, searched.UM, searched.Slot, searched.Addr);
        const auto it = std::lower_bound(m_liftIndex.begin(), m_liftIndex.end(), key,
                                         [](const LiftEntry& e, const LiftKey& k) { return e.first < k; });
        // No entry with an equal key means no such lift, and no scan is made.
        if (it == m_liftIndex.end() || it->first != key) return nullptr;
        LiftDevice* lift = it->second;
        // The record is checked again against the searched source and address; if its fields no
        // longer agree with the key it was indexed under, the linear scan decides.
        return lift->m_nSource == source && lift->m_info.m_liftAddress == searched ? lift : ScanLifts(searched, source);
    } catch (...) {
        CountCaught(86);
    }
    return nullptr;
}

// Linear and in id order, so it returns the same first-by-id record that the stable index order
// gives.
LiftDevice* CDeviceRegistry::ScanLifts(const LiftAddress& searched, DeviceSource source) const
{
    for (const auto& entry : m_lifts) {
        auto* lift = static_cast<LiftDevice*>(entry.second);
        if (lift->m_nSource == source && lift->m_info.m_liftAddress == searched) return lift;
    }
    return nullptr;
}

void CDeviceRegistry::IndexLifts()
{
    // Rebuilt from scratch, so calling it again leaves no stale entries.
    m_liftIndex.clear();
    m_liftIndex.reserve(m_lifts.size());
    for (const auto& [id, record] : m_lifts) {
        auto* lift = static_cast<LiftDevice*>(record);
        const LiftAddress& a = lift->m_info.m_liftAddress;
        m_liftIndex.emplace_back(LiftKey(static_cast<int>(lift->m_nSource), a.SubNet, a.UM, a.Slot, a.Addr), lift);
    }
    // Stable: of records with one key, the first by id comes first.
    std::stable_sort(m_liftIndex.begin(), m_liftIndex.end(),
                     [](const LiftEntry& a, const LiftEntry& b) { return a.first < b.first; });
    // FindLift compares this count with m_lifts.size() to decide whether the index can be used.
    m_liftIndexOf = m_lifts.size();
}

LinkToDevice* CDeviceRegistry::FindLink(const Device* target, int32_t index) const
{
    for (const auto& entry : m_devices.Snapshot()) {
        // The kind is tested first, so only link records reach the dynamic_cast; a failed cast is
        // skipped.
        if (entry.second->m_nKind != DeviceKind::Link) continue;
        auto* link = dynamic_cast<LinkToDevice*>(entry.second);
        if (link && link->m_pDevice == target && link->m_nProcessor == index) return link;
    }
    return nullptr;
}

// Does not look for an existing link, so two calls with the same target and index leave two
// records in m_devices.
LinkToDevice* CDeviceRegistry::AddLink(Device* target, int32_t index)
{
    LinkToDevice* link = Device::Create<LinkToDevice>(target, index);
    m_devices.Insert(link);
    return link;
}
