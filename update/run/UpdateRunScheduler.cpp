// The scheduler: which waiting device a step starts next.
#include "UpdateRunShared.h"

#include "AppLogs.h"

#include <algorithm>
#include <utility>

using namespace run_core;

namespace {
bool SameGroup(const CUpdateRun::Group& a, const CUpdateRun::Group& b)
{
    // Groups match only when all three of SubNet, UM and Slot are equal; FindWaitingHub relies on
    // this to reject a lower_bound hit that is merely the next group.
    return a.SubNet == b.SubNet && a.UM == b.UM && a.Slot == b.Slot;
}

// A null or empty set passes nothing, so callers without a session can pass null.
bool IsPassed(const CUpdateRun::Passed* passed, const Device* d)
{
    return passed && !passed->empty() && passed->count(d) != 0;
}
}  // namespace

// Returns -1 if any member that Takes is busy, whatever else it holds; otherwise the number of
// members waiting on code and not passed, or -2 if there are none. For example, states {waiting,
// waiting, other} give 2, and {waiting, busy} give -1.
int32_t CUpdateRun::CountSlot(const std::vector<UpdatableDevice*>& members, DeviceState code, const Passed* passed) const
{
    // -2 marks a slot with nothing to start; PrepareLiftSlots drops such slots but keeps busy (-1)
    // ones.
    int32_t count = -2;
    for (const UpdatableDevice* d : members) {
        if (!Takes(d, true)) continue;
        const DeviceState s = d->m_nState.load();
        if (IsBusy(s)) return -1;
        if (s == code && !IsPassed(passed, d)) count = count < 0 ? 1 : count + 1;
    }
    return count;
}

// Uses InRun, not Takes: a busy member of any kind blocks the group, but only a hub-kind member
// can make it free.
bool CUpdateRun::IsFreeUm(const std::vector<UpdatableDevice*>& members, DeviceState code, const Passed* passed) const
{
    bool candidate = false;
    for (const UpdatableDevice* d : members) {
        if (!InRun(d)) continue;
        const DeviceState s = d->m_nState.load();
        if (IsBusy(s)) return false;
        candidate = candidate || (s == code && IsHubKind(d->m_nKind.load()) && !IsPassed(passed, d));
    }
    return candidate;
}

CUpdateRun::PickSession CUpdateRun::MakeSession(DeviceState code, Passed passed)
{
    PickSession session;
    session.code = code;
    session.passed = std::move(passed);
    session.layout = GetLayout();
    // Snapshot of the condition that decides which lift units Takes accepts; PickFrom compares it
    // to rebuild the counts when it changes.
    session.liftsTake = GetLocationSource() != 2 || m_state.m_bLiftUnits.load();
    const Layout& layout = *session.layout;
    // Slots not reached because of a throw stay at -2, so PickFrom never picks them.
    session.slots.assign(layout.liftSlots.size(), -2);
    try {
        for (size_t i = 0; i < layout.liftSlots.size(); ++i) {
            // Prefetches the members two slots ahead while the current slot is counted.
            if (i + 2 < layout.liftSlots.size())
                for (const UpdatableDevice* d : layout.liftSlots[i + 2].devices) __builtin_prefetch(d);
            session.slots[i] = CountSlot(layout.liftSlots[i].devices, code, &session.passed);
        }
    } catch (...) {
        CountCaught(32);
    }
    return session;
}

void CUpdateRun::CountUms(PickSession& session)
{
    const Layout& layout = *session.layout;
    // Set before the loop, so after a throw the groups not reached stay 0 (not free) and are not
    // counted again.
    session.umsCounted = true;
    session.freeUms.assign(layout.ums.size(), 0);
    try {
        for (size_t i = 0; i < layout.ums.size(); ++i)
            session.freeUms[i] = IsFreeUm(layout.ums[i].devices, session.code, &session.passed);
    } catch (...) {
        CountCaught(185);
    }
}

// Only the started device's slot and group can have changed, so only those two entries are
// recounted. Node devices have slot -1 and leave the slot counts alone.
void CUpdateRun::AfterStart(PickSession& session, const Device* started)
{
    const auto it = session.layout->positions.find(started);
    if (it == session.layout->positions.end()) return;
    const auto [slot, um] = it->second;
    if (slot >= 0)
        session.slots[size_t(slot)] =
            CountSlot(session.layout->liftSlots[size_t(slot)].devices, session.code, &session.passed);
    if (um >= 0 && session.umsCounted)
        session.freeUms[size_t(um)] = IsFreeUm(session.layout->ums[size_t(um)].devices, session.code, &session.passed);
}

Device* CUpdateRun::PickFrom(PickSession& session)
{
    // The check boxes are read at every pick; the slot counts depend on 1031.
    if ((GetLocationSource() != 2 || m_state.m_bLiftUnits.load()) != session.liftsTake ||
        session.layout->size != m_registry.m_devices.Size())
        session = MakeSession(session.code, std::move(session.passed));
    const Layout& layout = *session.layout;
    if (GetLocationSource() == 2 && m_state.m_bNodeDevices.load()) {
        if (!session.umsCounted) CountUms(session);
        // The first free group in layout order is tried; if it has no waiting hub, the pick falls
        // through to the lift slots rather than trying later groups.
        const auto free = std::find(session.freeUms.begin(), session.freeUms.end(), 1);
        if (free != session.freeUms.end())
            if (HubDevice* hub =
                    FindWaitingHub(layout.ums[size_t(free - session.freeUms.begin())].key, session.code, &session.passed))
                return hub;
    }
    // The slot with the most waiting; a later one only with strictly more.
    int32_t best = 0;
    size_t chosen = layout.liftSlots.size();
    for (size_t i = 0; i < session.slots.size(); ++i) {
        if (session.slots[i] > best) {
            best = session.slots[i];
            chosen = i;
        }
    }
    if (chosen == layout.liftSlots.size()) return nullptr;
    // Members are in id order, so the lowest-id waiting device that Takes and is not passed is
    // returned.
    for (UpdatableDevice* d : layout.liftSlots[chosen].devices)
        if (Takes(d, true) && d->m_nState.load() == session.code && !IsPassed(&session.passed, d)) return d;
    return nullptr;
}

Device* CUpdateRun::PickDevice(DeviceState code)
{
    // A fresh session each time: nothing is passed over, and every slot is recounted.
    PickSession session = MakeSession(code);
    return PickFrom(session);
}

Device* CUpdateRun::PickForInit() { return PickDevice(DeviceState::InitWaiting); }
Device* CUpdateRun::PickForPageInit() { return PickDevice(DeviceState::PageInitWaiting); }
Device* CUpdateRun::PickForErase() { return PickDevice(DeviceState::EraseWaiting); }
Device* CUpdateRun::PickForLoad() { return PickDevice(DeviceState::LoadWaiting); }
Device* CUpdateRun::PickForActivation() { return PickDevice(DeviceState::ActivateWaiting); }
Device* CUpdateRun::PickForReinit() { return PickDevice(DeviceState::ReinitWaiting); }

std::set<CUpdateRun::Group> CUpdateRun::GetFreeUm(DeviceState code)
{
    std::set<Group> free;
    try {
        const auto layout = GetLayout();
        for (const Layout::Members& group : layout->ums)
            if (IsFreeUm(group.devices, code)) free.insert(free.end(), group.key);
    } catch (...) {
        CountCaught(185);
    }
    return free;
}

HubDevice* CUpdateRun::FindWaitingHub(const Group& group, DeviceState code, const Passed* passed)
{
    try {
        const auto layout = GetLayout();
        // Group records are keyed with slot -1, so any Slot in the argument is ignored.
        const Group key = UmOf(group.SubNet, group.UM);
        // This needs layout->ums to be sorted by key.
        const auto it = std::lower_bound(layout->ums.begin(), layout->ums.end(), key,
                                         [](const Layout::Members& m, const Group& g) { return m.key < g; });
        if (it == layout->ums.end() || !SameGroup(it->key, key)) return nullptr;
        for (UpdatableDevice* d : it->devices)
            if (InRun(d) && IsHubKind(d->m_nKind.load()) && d->m_nState.load() == code && !IsPassed(passed, d))
                return static_cast<HubDevice*>(d);
    } catch (...) {
        CountCaught(186);
    }
    return nullptr;
}

std::map<CUpdateRun::Group, int32_t> CUpdateRun::PrepareLiftSlots(DeviceState code)
{
    std::map<Group, int32_t> slots;
    try {
        const auto layout = GetLayout();
        for (const Layout::Members& slot : layout->liftSlots) {
            const int32_t count = CountSlot(slot.devices, code);
            if (count != -2) slots.emplace_hint(slots.end(), slot.key, count);
        }
    } catch (...) {
        CountCaught(32);
    }
    return slots;
}

std::optional<CUpdateRun::Group> CUpdateRun::PickLiftSlot(DeviceState code)
{
    std::optional<Group> kept;
    try {
        int32_t best = 0;
        // The map runs in key order, and a tie keeps the earlier slot. If no slot counts above
        // zero, the result is left empty.
        for (const auto& [slot, count] : PrepareLiftSlots(code)) {
            if (count > best) {
                best = count;
                kept = slot;
            }
        }
    } catch (...) {
        CountCaught(33);
    }
    return kept;
}
