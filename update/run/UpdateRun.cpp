// The run core's own set-up and the device list as its parts walk it.
#include "UpdateRunShared.h"

#include "FirmwareCatalog.h"

#include <map>

using namespace run_core;

CUpdateRun::CUpdateRun(CDeviceRegistry& registry, RunState& state, RunWindow& window, IDeviceLoaderFactory& loaders,
                       const CFirmwareCatalog& catalog, std::string proxy, const HttpLimits& http)
    : m_registry(registry),
      m_state(state),
      m_window(window),
      m_loaders(loaders),
      m_catalog(catalog),
      m_cache(catalog),
      m_strProxy(std::move(proxy)),
      m_http(http)
{
    // The stored limits get a cancel that gives up a download on a close or finish request and
    // still obeys the caller's own cancel, which the lambda keeps by value; an empty caller cancel
    // is skipped.
    m_http.cancel = [this, outer = http.cancel] { return StopRequested() || (outer && outer()); };
}

// Joining keeps the worker from outliving the members it uses; a std::thread destroyed while still
// joinable would end the program.
CUpdateRun::~CUpdateRun() { JoinWorker(); }

std::shared_ptr<const CUpdateRun::Layout> CUpdateRun::GetLayout() const
{
    // The cache is keyed on the count alone: with 10 records cached and 11 in the registry the
    // layout is rebuilt, with 10 and 10 the cached one is returned.
    const size_t size = m_registry.m_devices.Size();
    {
        std::lock_guard<std::mutex> g(m_layoutLock);
        if (m_layout && m_layout->size == size) return m_layout;
    }
    auto layout = std::make_shared<Layout>();
    const DeviceMap map = m_registry.m_devices.Snapshot();
    layout->size = map.size();
    std::map<Group, std::vector<UpdatableDevice*>> slots, ums;
    for (const auto& [id, record] : map) {
        layout->all.push_back(record);
        if (auto* lift = dynamic_cast<LiftDevice*>(record)) {
            layout->updatable.push_back(lift);
            const LiftAddress& a = lift->m_info.m_liftAddress;
            slots[SlotOf(a)].push_back(lift);
            ums[UmOf(a.SubNet, a.UM)].push_back(lift);
        } else if (auto* hub = dynamic_cast<HubDevice*>(record)) {
            layout->updatable.push_back(hub);
            const HubAddress& a = hub->m_info.m_hubAddress;
            ums[UmOf(a.SubNet, a.UM)].push_back(hub);
        }
    }
    for (auto& [key, devices] : slots) {
        for (const UpdatableDevice* d : devices) layout->positions[d] = {int32_t(layout->liftSlots.size()), -1};
        layout->liftSlots.push_back({key, std::move(devices)});
    }
    for (auto& [key, devices] : ums) {
        for (const UpdatableDevice* d : devices) {
            // try_emplace keeps the slot index a lift unit got above, and a node device gets -1 as
            // its slot. For example, a lift unit in the third slot and first group maps to {2, 0},
            // and a node device in that group maps to {-1, 0}.
            auto it = layout->positions.try_emplace(d, -1, -1).first;
            it->second.second = int32_t(layout->ums.size());
        }
        layout->ums.push_back({key, std::move(devices)});
    }
    std::lock_guard<std::mutex> g(m_layoutLock);
    // The layout was built outside the lock, so another caller may have stored one meanwhile; a
    // layout from a shorter snapshot never replaces a longer one.
    if (!m_layout || m_layout->size <= layout->size) m_layout = layout;
    return m_layout;
}

bool CUpdateRun::MayStart() const
{
    return m_state.m_bRunning.load() && !m_state.m_bCloseRequested.load() && !m_state.m_bFinishRequested.load();
}

bool CUpdateRun::StopRequested() const
{
    return m_state.m_bCloseRequested.load() || m_state.m_bFinishRequested.load();
}

bool CUpdateRun::InRun(const Device* d) const
{
    return d->m_nKind.load() != DeviceKind::Link && d->m_nSource == m_registry.m_nSource.load();
}

// Whether the scheduler lets a lift unit (or a node device) of the run take part.
bool CUpdateRun::Takes(const Device* d, bool lift) const
{
    if (!InRun(d)) return false;
    const int32_t location = GetLocationSource();
    // At location source 2, lift units need their check box and node devices need theirs; at any
    // other value lift units always take part and node devices never do.
    if (lift) return location != 2 || m_state.m_bLiftUnits.load();
    return location == 2 && m_state.m_bNodeDevices.load();
}
