#pragma once
// What the files of the run core share: the helpers of the steps, the device list as the steps
// and the scheduler walk it, and the shape of a step (its start part and its collect part).
#include "UpdateRun.h"

#include "AppLogs.h"
#include "Clock.h"
#include "DeviceRegistry.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "RunState.h"
#include "RunWindow.h"
#include "Text.h"
#include "WorkerWake.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace run_core {
inline int Code(DeviceState s) { return static_cast<int>(s); }
inline bool IsBusy(DeviceState s) { return Code(s) % 19 == 0; }

inline bool IsLiftKind(DeviceKind k) { return k == DeviceKind::Lift || k == DeviceKind::Terminal; }
inline bool IsHubKind(DeviceKind k) { return k == DeviceKind::Dvn || k == DeviceKind::Frm || k == DeviceKind::Monoblock; }

// Every change of a code keeps the one it leaves.
// A collected device may let the next pass start another one: the change wakes the worker.
inline void MoveTo(Device& d, DeviceState to)
{
    d.m_nPrevState.store(d.m_nState.load());
    d.m_nState.store(to);
    WorkerWake().Notify();
}

// A failed step: its busy code goes into the processor's result, and the device to 821.
inline void FailAt(UpdatableDevice& d, int32_t slot)
{
    const DeviceState busy = d.m_nState.load();
    if (slot >= 0 && slot < LiftUpdateInfo::kProcessors) d.m_info.m_updates[slot].m_nResult = busy;
    MoveTo(d, DeviceState::Failed);
}

inline std::string TimeText(int64_t ms) { return Format("%d мс.", static_cast<int>(ms)); }

// "ЖТ - <address>" for lift units, "<type name> - <address>" for node devices.
inline std::string Prefix(const UpdatableDevice& d)
{
    if (IsLiftKind(d.m_nKind.load())) return "ЖТ - " + d.GetAddressText();
    return d.GetTypeName() + " - " + d.GetAddressText();
}

inline std::string Describe(const UpdatableDevice& d)
{
    if (const auto* lift = dynamic_cast<const LiftDevice*>(&d)) return lift->Describe();
    if (const auto* hub = dynamic_cast<const HubDevice*>(&d)) return hub->Describe();
    return std::string();
}

inline CPageLoader* LoaderOf(UpdatableDevice& d)
{
    if (auto* lift = dynamic_cast<LiftDevice*>(&d)) return lift->m_pLoader.load();
    if (auto* hub = dynamic_cast<HubDevice*>(&d)) return hub->m_pLoader.load();
    return nullptr;
}

// A slot for the failure paths, where an unknown answer format must not throw again.
inline int32_t SlotForFailure(const UpdatableDevice& d)
{
    try {
        return d.GetProcessorIndex();
    } catch (...) {
        return 0;
    }
}

// A collected command's thread has done its last act: it is joined here, by the thread that
// starts every command, instead of at the page's next command. Until joined it keeps its stack,
// and most pages of a large network get no second command.
inline void ReapPageThread(CPage& page) { page.Join(); }

// A step's time: from its start to the end of its command on the page, however late the collect
// comes. When no command ended there since the start (the start refused it), up to now.
inline int64_t StepTime(const CPage& page, const Device& d)
{
    const int64_t start = d.m_llStepStart.load();
    const int64_t end = static_cast<int64_t>(page.m_llEndTick.load());
    return (end >= start ? end : static_cast<int64_t>(TickMs())) - start;
}

// Walks a list of records, asking the memory for the record a few places ahead: the records lie
// far apart, and a pass over ten thousand of them is bound by the wait for each one.
template <class T>
class Prefetched {
public:
    static constexpr size_t kAhead = 8;
    explicit Prefetched(const std::vector<T*>& list) : m_list(list) {}
    struct Iterator {
        const std::vector<T*>* list;
        size_t i;
        T* operator*() const
        {
            if (i + kAhead < list->size()) __builtin_prefetch((*list)[i + kAhead]);
            return (*list)[i];
        }
        Iterator& operator++()
        {
            ++i;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i != other.i; }
    };
    Iterator begin() const { return {&m_list, 0}; }
    Iterator end() const { return {&m_list, m_list.size()}; }

private:
    const std::vector<T*>& m_list;
};

inline CUpdateRun::Group SlotOf(const LiftAddress& a) { return CUpdateRun::Group(a.SubNet, a.UM, a.Slot); }
inline CUpdateRun::Group UmOf(int32_t subNet, int32_t um) { return CUpdateRun::Group(subNet, um, -1); }
}  // namespace run_core

// The device list as the steps walk it, with the lift units grouped by slot and every device by
// SubNet:UM, each group in address order and its members in id order. Addresses are fixed once
// a record is made, so the grouping holds until the list grows.
struct CUpdateRun::Layout {
    struct Members {
        Group key;
        std::vector<UpdatableDevice*> devices;
    };
    size_t size = 0;
    std::vector<Device*> all;
    std::vector<UpdatableDevice*> updatable;
    std::vector<Members> liftSlots;  // lift units only
    std::vector<Members> ums;        // lift units and node devices
    // Where each record stands in liftSlots (-1 for node devices) and in ums.
    std::unordered_map<const Device*, std::pair<int32_t, int32_t>> positions;
};

struct CUpdateRun::PickSession {
    DeviceState code = DeviceState::InitWaiting;
    std::shared_ptr<const Layout> layout;
    bool liftsTake = true;         // the location source and 1031 as they were at the count
    std::vector<int32_t> slots;    // per lift slot: CountSlot
    bool umsCounted = false;       // node devices are asked for only under the network structure
    std::vector<uint8_t> freeUms;  // per group: IsFreeUm
    Passed passed;                 // left waiting by this start part: counted as not waiting
};

// ---- the shape of a step ----

template <class Start>
bool CUpdateRun::StartEach(DeviceState code, Start start, bool& started)
{
    using namespace run_core;
    // Only the started device's code changes during the loop: the busy count and the
    // scheduler's view follow each start instead of walking every device again.
    int32_t busy = 0, waiting = 0;
    try {
        const auto layout = GetLayout();
        for (const Device* d : Prefetched(layout->all)) {
            if (!InRun(d)) continue;
            const DeviceState s = d->m_nState.load();
            busy += IsBusy(s);
            waiting += s == code;
        }
    } catch (...) {
        CountCaught(3);
    }
    if (waiting == 0 || busy >= m_state.m_nMaxBusy.load() || !MayStart()) return started;
    PickSession session = MakeSession(code);
    while (busy < m_state.m_nMaxBusy.load() && MayStart()) {
        auto* d = dynamic_cast<UpdatableDevice*>(PickFrom(session));
        if (!d) break;
        const DeviceState before = d->m_nState.load();
        const bool startedBefore = started;
        started = true;
        start(*d);
        const DeviceState after = d->m_nState.load();
        if (after == before) {
            // Left waiting (its image is still to come): the next pick passes it over.
            started = startedBefore;
            session.passed.insert(d);
        } else if (IsBusy(after)) {
            ++busy;
        }
        AfterStart(session, d);
    }
    return started;
}

template <class Finish>
void CUpdateRun::CollectEach(DeviceState busy, bool targetPage, Finish finish)
{
    using namespace run_core;
    const auto layout = GetLayout();
    for (UpdatableDevice* d : Prefetched(layout->updatable)) {
        if (!InRun(d) || d->m_nState.load() != busy) continue;
        CPageLoader* loader = LoaderOf(*d);
        if (!loader) {
            // Its start failed before the loader existed: nothing will ever finish it.
            FailAt(*d, busy == DeviceState::Initialising ? 0 : SlotForFailure(*d));
            continue;
        }
        const int page = targetPage ? d->m_info.m_nTargetPage : 0;
        int64_t elapsed = 0;
        if (page >= 0 && page < CPageLoader::kPages) {
            if (loader->m_pages[page].m_dwThreadId.load() != 0) continue;
            ReapPageThread(loader->m_pages[page]);
            elapsed = StepTime(loader->m_pages[page], *d);
        } else {
            elapsed = static_cast<int64_t>(TickMs()) - d->m_llStepStart.load();
        }
        finish(*d, elapsed, TimeText(elapsed));
    }
}
