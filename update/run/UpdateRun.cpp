#include "UpdateRun.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Clock.h"
#include "DeviceRegistry.h"
#include "FirmwareCatalog.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "IDeviceLoaderFactory.h"
#include "KavrexException.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "MessageBoxes.h"
#include "RunState.h"
#include "RunWindow.h"
#include "Slot.h"
#include "SocLog.h"
#include "Text.h"
#include "WorkerWake.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <stdexcept>
#include <unordered_map>

namespace {
int Code(DeviceState s) { return static_cast<int>(s); }
bool IsBusy(DeviceState s) { return Code(s) % 19 == 0; }
bool IsWaiting(DeviceState s) { return Code(s) % 17 == 0; }
bool IsDone(DeviceState s) { return Code(s) % 23 == 0; }

bool IsLiftKind(DeviceKind k) { return k == DeviceKind::Lift || k == DeviceKind::Terminal; }
bool IsHubKind(DeviceKind k) { return k == DeviceKind::Dvn || k == DeviceKind::Frm || k == DeviceKind::Monoblock; }

// Every change of a code keeps the one it leaves.
// A collected device may let the next pass start another one: the change wakes the worker.
void MoveTo(Device& d, DeviceState to)
{
    d.m_nPrevState.store(d.m_nState.load());
    d.m_nState.store(to);
    WorkerWake().Notify();
}

// A failed step: its busy code goes into the processor's result, and the device to 821.
void FailAt(UpdatableDevice& d, int32_t slot)
{
    const DeviceState busy = d.m_nState.load();
    if (slot >= 0 && slot < LiftUpdateInfo::kProcessors) d.m_info.m_updates[slot].m_nResult = busy;
    MoveTo(d, DeviceState::Failed);
}

std::string TimeText(int64_t ms) { return Format("%d мс.", static_cast<int>(ms)); }

// "ЖТ - <address>" for lift units, "<type name> - <address>" for node devices.
std::string Prefix(const UpdatableDevice& d)
{
    if (IsLiftKind(d.m_nKind.load())) return "ЖТ - " + d.GetAddressText();
    return d.GetTypeName() + " - " + d.GetAddressText();
}

std::string Describe(const UpdatableDevice& d)
{
    if (const auto* lift = dynamic_cast<const LiftDevice*>(&d)) return lift->Describe();
    if (const auto* hub = dynamic_cast<const HubDevice*>(&d)) return hub->Describe();
    return std::string();
}

CPageLoader* LoaderOf(UpdatableDevice& d)
{
    if (auto* lift = dynamic_cast<LiftDevice*>(&d)) return lift->m_pLoader.load();
    if (auto* hub = dynamic_cast<HubDevice*>(&d)) return hub->m_pLoader.load();
    return nullptr;
}

// The processor slot the next NextProcessor would choose, without choosing it; the current one
// when there is none.
int32_t UpcomingProcessor(const UpdatableDevice& d)
{
    if (const FirmwareSelection* selection = d.m_pSelection.load()) {
        const int32_t current = d.m_nProcessor.load();
        for (int32_t i = std::max(current + 1, 0); i < int32_t(FirmwareSelection::kSlots); ++i)
            if ((*selection)[i]) return i;
    }
    return d.GetProcessorIndex();
}

// A slot for the failure paths, where an unknown answer format must not throw again.
int32_t SlotForFailure(const UpdatableDevice& d)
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
void ReapPageThread(CPage& page) { page.Join(); }

bool IsBannedType(const UpdatableDevice& d)
{
    const int32_t t = d.m_info.m_nType;
    return IsLiftKind(d.m_nKind.load()) && (t == 18 || t == 20 || t == 27);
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

CUpdateRun::Group SlotOf(const LiftAddress& a) { return CUpdateRun::Group(a.SubNet, a.UM, a.Slot); }
CUpdateRun::Group UmOf(int32_t subNet, int32_t um) { return CUpdateRun::Group(subNet, um, -1); }

bool SameGroup(const CUpdateRun::Group& a, const CUpdateRun::Group& b)
{
    return a.SubNet == b.SubNet && a.UM == b.UM && a.Slot == b.Slot;
}
}  // namespace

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
};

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
}

CUpdateRun::~CUpdateRun() { JoinWorker(); }

std::shared_ptr<const CUpdateRun::Layout> CUpdateRun::GetLayout() const
{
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
            auto it = layout->positions.try_emplace(d, -1, -1).first;
            it->second.second = int32_t(layout->ums.size());
        }
        layout->ums.push_back({key, std::move(devices)});
    }
    std::lock_guard<std::mutex> g(m_layoutLock);
    if (!m_layout || m_layout->size <= layout->size) m_layout = layout;
    return m_layout;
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
    if (lift) return location != 2 || m_state.m_bLiftUnits.load();
    return location == 2 && m_state.m_bNodeDevices.load();
}

// ---- the shape of a step ----

template <class Start>
bool CUpdateRun::StartEach(DeviceState code, Start start, bool& started)
{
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
    if (waiting == 0 || busy >= m_state.m_nMaxBusy.load() || m_state.m_bCloseRequested.load()) return started;
    PickSession session = MakeSession(code);
    while (busy < m_state.m_nMaxBusy.load() && !m_state.m_bCloseRequested.load()) {
        auto* d = dynamic_cast<UpdatableDevice*>(PickFrom(session));
        if (!d) break;
        const DeviceState before = d->m_nState.load();
        started = true;
        start(*d);
        const DeviceState after = d->m_nState.load();
        // A start that left the code as it was would be picked again at once.
        assert(after != before);
        if (after == before) break;
        if (IsBusy(after)) ++busy;
        AfterStart(session, d);
    }
    return started;
}

template <class Finish>
void CUpdateRun::CollectEach(DeviceState busy, bool targetPage, Finish finish)
{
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
        if (page >= 0 && page < CPageLoader::kPages) {
            if (loader->m_pages[page].m_dwThreadId.load() != 0) continue;
            ReapPageThread(loader->m_pages[page]);
        }
        const int64_t elapsed = static_cast<int64_t>(TickMs()) - d->m_llStepStart.load();
        finish(*d, elapsed, TimeText(elapsed));
    }
}

// ---- initialisation and update search ----

bool CUpdateRun::PumpInit()
{
    SearchUpdates();
    const bool started = m_state.m_bRunning.load() ? StartInit() : false;
    CollectInit();
    return started;
}

bool CUpdateRun::StartInit()
{
    bool started = false;
    try {
        StartEach(DeviceState::InitWaiting,
                            [this](UpdatableDevice& d) {
                                m_window.PostTaskCell(&d, "Инициализация", RunWindow::kStatus);
                                MoveTo(d, DeviceState::Initialising);
                                d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                                if (auto* lift = dynamic_cast<LiftDevice*>(&d)) m_loaders.ForLift(*lift).StartInit();
                                else m_loaders.ForHub(static_cast<HubDevice&>(d)).StartInit();
                                SocLog().Write(Format("ЖТ - %s создан загрузчик.", d.GetAddressText().c_str()));
                            },
                  started);
    } catch (...) {
        CountCaught(144);
    }
    return started;
}

void CUpdateRun::CollectInit()
{
    const auto layout = GetLayout();
    for (UpdatableDevice* d : Prefetched(layout->updatable)) {
        if (!InRun(d) || d->m_nState.load() != DeviceState::Initialising) continue;
        // One device whose collect throws fails alone; the walk goes on.
        try {
            CPageLoader* loader = LoaderOf(*d);
            if (!loader) {
                FailAt(*d, 0);
                continue;
            }
            if (loader->m_pages[0].m_dwThreadId.load() != 0) continue;
            ReapPageThread(loader->m_pages[0]);
            const int64_t elapsed = static_cast<int64_t>(TickMs()) - d->m_llStepStart.load();
            const std::string time = TimeText(elapsed);
            m_window.PostTaskCell(d, time, RunWindow::kInitTime);
            if (d->m_info.m_bFailed.load()) {
                ProcessorUpdate& u = d->m_info.m_updates[0];
                u.m_llTimes[ProcessorUpdate::Init] = elapsed;
                FailAt(*d, 0);
                SocLog().Write(Format("ЖТ - %s ошибка инициализации, %s.", d->GetAddressText().c_str(), time.c_str()));
                continue;
            }
            ProcessorUpdate& u = d->m_info.m_updates[d->GetProcessorIndex()];
            u.m_llTimes[ProcessorUpdate::Init] = elapsed;
            u.m_strTypeBefore = d->m_info.GetTitle();
            MoveTo(*d, DeviceState::Initialised);
            m_window.PostTaskCell(d, "Инициализация прошла успешно", RunWindow::kStatus);
            m_window.PostTaskImage(d, m_window.SuccessImage());
            SocLog().Write(Format("ЖТ - %s успешная инициализация, %s, %s.", d->GetAddressText().c_str(), time.c_str(),
                                  Describe(*d).c_str()));
        } catch (...) {
            CountCaught(145);
            if (d->m_nState.load() == DeviceState::Initialising) FailAt(*d, 0);
        }
    }
}

void CUpdateRun::SearchUpdates()
{
    try {
        const auto layout = GetLayout();
        for (UpdatableDevice* d : Prefetched(layout->updatable)) {
            if (!InRun(d) || d->m_nState.load() != DeviceState::Initialised || d->m_pSelection.load()) continue;
            const DeviceKind kind = d->m_nKind.load();
            const bool lift = IsLiftKind(kind);
            std::unique_ptr<FirmwareSelection> selection;
            if (lift || kind == DeviceKind::Dvn || kind == DeviceKind::Frm) {
                selection.reset(m_catalog.SelectFirmware(d));
            } else if (kind == DeviceKind::Monoblock && static_cast<HubDevice*>(d)->m_info.m_hubAddress.Slot == 7) {
                const HubAddress& a = d->m_info.m_hubAddress;
                HubDevice* partner = m_registry.FindHub(a.SubNet, a.UM, 6);
                // The pair is chosen once the partner has identified itself.
                if (partner && CFirmwareCatalog::PartnerPending(partner)) continue;
                // Without its partner's half of the version the pair cannot be judged: the log
                // says so ahead of the line for a search without result.
                if (!partner || partner->m_nState.load() == DeviceState::Failed)
                    SocLog().Write(Prefix(*d) + Format(" без пары: узловое устройство %d:%d:6 %s, прошивка не выбирается.",
                                                       a.SubNet, a.UM, partner ? "не инициализировано" : "не найдено"));
                selection.reset(m_catalog.SelectFirmwarePair(partner, static_cast<HubDevice*>(d)));
            }
            const std::string version = d->m_info.GetVersion().ToString();
            if (selection) {
                try {
                    const int32_t format = d->m_info.m_nAnswerFormat.load();
                    for (size_t p = 0; p < FirmwareSelection::kSlots; ++p) {
                        FirmwareEntry* e = (*selection)[p];
                        if (!e) {
                            // A slot without firmware gets no record of its own; one it has forgets its entry.
                            if (d->m_info.m_updates.Has(p)) d->m_info.m_updates[p].m_pEntry = nullptr;
                            continue;
                        }
                        ProcessorUpdate& u = d->m_info.m_updates[p];
                        u.m_pEntry = e;
                        const char* text = lift ? "ЖТ - %s с прошивкой %s была найдена прошивка с версией %s, файл %s."
                                                : "Узловое устройство - %s с прошивкой %s была найдена прошивка с "
                                                  "версией %s, файл %s.";
                        SocLog().Write(Format(text, d->GetAddressText().c_str(), version.c_str(),
                                              e->m_version.ToString().c_str(), e->m_strUrl.c_str()));
                        u.m_versionNew = e->m_version;
                        // Lift units that answer without per-processor data have one version only.
                        u.m_versionBefore =
                            lift && format != 3 ? d->m_info.GetVersion() : d->m_info.GetCpuVersion(static_cast<int>(p)).m_version;
                    }
                    FirmwareSelection* published = selection.release();
                    d->m_pSelection.store(published);
                    m_window.PostUpdateRows(published, d);
                    m_window.PostTreeImage(d->m_hItem.load(), m_window.UpdateImage());
                    m_window.PostTaskCell(d, "Есть обновление", RunWindow::kStatus);
                } catch (...) {
                    CountCaught(lift ? 147 : 150);
                }
            } else {
                try {
                    m_window.PostTaskCell(d, "Нет обновлений", RunWindow::kStatus);
                    SocLog().Write(Format("ЖТ - %s с прошивкой %s не найдена новая прошивка.",
                                          d->GetAddressText().c_str(), version.c_str()));
                    MoveTo(*d, DeviceState::NotUpdatable);
                } catch (...) {
                    CountCaught(lift ? 148 : 152);
                }
            }
        }
    } catch (...) {
        CountCaught(146);
    }
}

// ---- pages, erase, load, activation and re-initialisation ----

bool CUpdateRun::PumpPageInit()
{
    const bool started = m_state.m_bRunning.load() ? StartPageInit() : false;
    CollectPageInit();
    return started;
}

bool CUpdateRun::StartPageInit()
{
    bool started = false;
    StartEach(DeviceState::PageInitWaiting,
                     [this](UpdatableDevice& d) {
                         SocLog().Write(Prefix(d) + " инициализация страниц.");
                         m_window.PostTaskCell(&d, "Инициализация страниц", RunWindow::kStatus);
                         if (IsBannedType(d)) {
                             FailAt(d, UpcomingProcessor(d));
                             SocLog().Write(Prefix(d) + " запрет обновления.");
                             return;
                         }
                         MoveTo(d, DeviceState::PageInitialising);
                         d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                         if (auto* lift = dynamic_cast<LiftDevice*>(&d)) {
                             if (CLiftLoader* l = lift->m_pLoader.load()) l->StartRefresh();
                         } else if (CHubLoader* h = static_cast<HubDevice&>(d).m_pLoader.load()) {
                             h->StartRefresh();
                         }
                     },
              started);
    return started;
}

void CUpdateRun::CollectPageInit()
{
    CollectEach(DeviceState::PageInitialising, false, [this](UpdatableDevice& d, int64_t elapsed, const std::string& time) {
        // Booked to the processor this cycle works on; EvaluatePages moves on to it.
        const int32_t slot = UpcomingProcessor(d);
        m_window.PostTaskCell(&d, time, RunWindow::kPageInitTime);
        LiftUpdateInfo& info = d.m_info;
        info.m_updates[slot].m_llTimes[ProcessorUpdate::PageInit] = elapsed;
        if (info.m_bFailed.load()) {
            FailAt(d, slot);
            SocLog().Write(Prefix(d) + Format(" ошибка инициализации страниц, %s.", time.c_str()));
            return;
        }
        SocLog().Write(Prefix(d) + Format(" успешная инициализация страниц, %s.", time.c_str()));
        if (IsLiftKind(d.m_nKind.load()) && info.m_nPlatform == 2 && info.m_nActivePage.load() == 0) {
            SocLog().Write(Prefix(d) + " активен загрузчик.");
            d.SetAttention("Должна быть активирована одна из страниц ЖТ, но активирован загрузчик");
            MoveTo(d, DeviceState::NeedsAttention);
            m_window.PostTaskCell(&d, "Активирован загрузчик", RunWindow::kStatus);
            m_window.PostTaskImage(&d, m_window.AttentionImage());
            return;
        }
        MoveTo(d, DeviceState::PagesInitialised);
        m_window.PostTaskCell(&d, "Успешная инициализация страниц", RunWindow::kStatus);
        m_window.PostTaskImage(&d, m_window.SuccessImage());
        if (info.m_nFirstActivePage == -1) {
            info.m_nFirstActivePage = info.m_nActivePage.load();
            info.SetFirstTitle(info.GetTitle());
            info.m_firstVersion = info.GetVersion();
        }
    });
}

void CUpdateRun::EvaluatePages()
{
    const auto layout = GetLayout();
    for (UpdatableDevice* d : Prefetched(layout->updatable)) {
        if (!InRun(d) || d->m_nState.load() != DeviceState::PagesInitialised) continue;
        d->NextProcessor();
        LiftUpdateInfo& info = d->m_info;
        const int32_t slot = d->GetProcessorIndex();
        if (info.m_nPageCount.load() == -1) {
            FailAt(*d, slot);
            m_window.PostTaskCell(d, "Страницы не инициализировались", RunWindow::kStatus);
            BadLog().LogError(Prefix(*d) + " страницы не инициализированы.", -1);
            continue;
        }
        const int32_t free = info.FindFreePage();
        if (free == -1) {
            MoveTo(*d, DeviceState::EraseWaiting);
            m_window.PostTaskCell(d, "Ожидает очистки страницы", RunWindow::kStatus);
            continue;
        }
        MoveTo(*d, DeviceState::LoadWaiting);
        info.m_updates[slot].m_nTargetPage = free;
        info.m_nTargetPage = free;
        m_window.PostTaskCell(d, "Ожидает загрузи", RunWindow::kStatus);
    }
}

bool CUpdateRun::PumpErase()
{
    const bool started = m_state.m_bRunning.load() && m_state.m_bErasePage.load() ? StartErase() : false;
    CollectErase();
    return started;
}

bool CUpdateRun::StartErase()
{
    bool started = false;
    StartEach(DeviceState::EraseWaiting,
                     [this](UpdatableDevice& d) {
                         m_window.PostTaskCell(&d, "Очистка страницы", RunWindow::kStatus);
                         MoveTo(d, DeviceState::Erasing);
                         d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                         LiftUpdateInfo& info = d.m_info;
                         const int32_t slot = d.GetProcessorIndex();
                         const int32_t page = info.FindPageToErase();
                         info.m_updates[slot].m_nTargetPage = page;
                         info.m_nTargetPage = page;
                         if (page == -1) {
                             // No page but the active one: nothing may be erased.
                             FailAt(d, slot);
                             SocLog().Write(Prefix(d) +
                                            Format(" ошибка очистки страниы %d, %s.", page, TimeText(0).c_str()));
                             return;
                         }
                         SocLog().Write(Prefix(d) + Format(" очистка страницы %d.", page));
                         if (CPageLoader* loader = LoaderOf(d)) loader->StartErase(page);
                     },
              started);
    return started;
}

void CUpdateRun::CollectErase()
{
    CollectEach(DeviceState::Erasing, true, [this](UpdatableDevice& d, int64_t elapsed, const std::string& time) {
        LiftUpdateInfo& info = d.m_info;
        const int32_t slot = d.GetProcessorIndex();
        const int32_t page = info.m_nTargetPage;
        m_window.PostTaskCell(&d, time, RunWindow::kEraseTime);
        info.m_updates[slot].m_llTimes[ProcessorUpdate::Erase] = elapsed;
        if (info.m_bFailed.load()) {
            FailAt(d, slot);
            SocLog().Write(Prefix(d) + Format(" ошибка очистки страниы %d, %s.", page, time.c_str()));
            return;
        }
        SocLog().Write(Prefix(d) + Format(" успешная очистка страницы %d, %s.", page, time.c_str()));
        MoveTo(d, DeviceState::Erased);
        m_window.PostTaskCell(&d, "Успешная очистка страницы", RunWindow::kStatus);
        m_window.PostTaskImage(&d, m_window.SuccessImage());
        PageRow empty;
        empty.m_nState = 2;
        info.SetPage(page, empty);
        MoveTo(d, DeviceState::LoadWaiting);
    });
}

bool CUpdateRun::EnsureFirmwareFile(FirmwareEntry* entry) { return m_cache.EnsureFirmwareFile(entry, m_strProxy, m_http); }

bool CUpdateRun::PumpLoad()
{
    const bool started = m_state.m_bRunning.load() ? StartLoad() : false;
    CollectLoad();
    return started;
}

bool CUpdateRun::StartLoad()
{
    bool started = false;
    StartEach(DeviceState::LoadWaiting,
                     [this](UpdatableDevice& d) {
                         LiftUpdateInfo& info = d.m_info;
                         const FirmwareSelection* selection = d.m_pSelection.load();
                         FirmwareEntry* e = selection ? (*selection)[d.GetProcessorIndex()] : nullptr;
                         if (e && EnsureFirmwareFile(e)) {
                             info.m_pLoadEntry = e;
                             ++e->m_nUseCount;
                             MoveTo(d, DeviceState::Loading);
                             m_window.PostTaskCell(&d, "Загрузка", RunWindow::kStatus);
                             d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                             SocLog().Write(Prefix(d) + Format(" загразука прошивки в %d.", info.m_nTargetPage));
                             if (auto* lift = dynamic_cast<LiftDevice*>(&d)) {
                                 if (CLiftLoader* l = lift->m_pLoader.load()) l->StartLoad();
                             } else if (CHubLoader* h = static_cast<HubDevice&>(d).m_pLoader.load()) {
                                 h->StartLoad();
                             }
                             return;
                         }
                         MoveTo(d, DeviceState::NotUpdatable);
                         m_window.PostTaskCell(&d, "Не скачался файл прошивки", RunWindow::kStatus);
                         const char* text = IsLiftKind(d.m_nKind.load())
                                                ? "Не скачался файл прошивки для лифтового блока %s"
                                                : "Не скачался файл прошивки для узлового устройства %s";
                         SocLog().Write(Format(text, e ? e->m_strUrl.c_str() : ""));
                     },
              started);
    return started;
}

void CUpdateRun::CollectLoad()
{
    CollectEach(DeviceState::Loading, true, [this](UpdatableDevice& d, int64_t elapsed, const std::string& time) {
        LiftUpdateInfo& info = d.m_info;
        const int32_t slot = d.GetProcessorIndex();
        const int32_t page = info.m_nTargetPage;
        m_window.PostTaskCell(&d, time, RunWindow::kLoadTime);
        info.m_updates[slot].m_llTimes[ProcessorUpdate::Load] = elapsed;
        if (info.m_pLoadEntry) --info.m_pLoadEntry->m_nUseCount;
        if (info.m_bFailed.load()) {
            FailAt(d, slot);
            SocLog().Write(Prefix(d) + Format(" ошибка загрузки прошивки в %d, %s.", page, time.c_str()));
            return;
        }
        MoveTo(d, DeviceState::Loaded);
        m_window.PostTaskCell(&d, "Успешная загрузка прошивки", RunWindow::kStatus);
        m_window.PostTaskImage(&d, m_window.SuccessImage());
        SocLog().Write(Prefix(d) + Format(" успешная загразука прошивки в %d, %s.", page, time.c_str()));
        if (m_state.m_bActivate.load()) {
            MoveTo(d, DeviceState::ActivateWaiting);
            return;
        }
        MoveTo(d, d.HasNextProcessor() ? DeviceState::PageInitWaiting : DeviceState::Succeeded);
        SocLog().Write(Prefix(d) + Format(" операции завершены, активации нет, %s.", Describe(d).c_str()));
    });
}

bool CUpdateRun::PumpActivation()
{
    const bool started = m_state.m_bRunning.load() ? StartActivation() : false;
    CollectActivation();
    return started;
}

bool CUpdateRun::StartActivation()
{
    bool started = false;
    StartEach(DeviceState::ActivateWaiting,
                     [this](UpdatableDevice& d) {
                         LiftUpdateInfo& info = d.m_info;
                         info.m_nTypeBeforeActivation = info.m_nType;
                         MoveTo(d, DeviceState::Activating);
                         m_window.PostTaskCell(&d, "", RunWindow::kStatus);
                         d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                         const int32_t page = info.m_nTargetPage;
                         CPageLoader* loader = LoaderOf(d);
                         if (loader && page >= 0 && page < CPageLoader::kPages) loader->m_pages[page].StartActivate();
                         else info.m_bFailed = 1;
                         SocLog().Write(Prefix(d) + Format(" активация %d.", page));
                     },
              started);
    return started;
}

void CUpdateRun::CollectActivation()
{
    CollectEach(DeviceState::Activating, true, [this](UpdatableDevice& d, int64_t elapsed, const std::string& time) {
        LiftUpdateInfo& info = d.m_info;
        const int32_t slot = d.GetProcessorIndex();
        const int32_t page = info.m_nTargetPage;
        m_window.PostTaskCell(&d, time, RunWindow::kActivateTime);
        info.m_updates[slot].m_llTimes[ProcessorUpdate::Activate] = elapsed;
        if (info.m_bFailed.load()) {
            FailAt(d, slot);
            SocLog().Write(Prefix(d) + Format(" ошибка активации %d, %s.", page, time.c_str()));
            return;
        }
        MoveTo(d, DeviceState::Activated);
        m_window.PostTaskCell(&d, "Успешная активация", RunWindow::kStatus);
        m_window.PostTaskImage(&d, m_window.SuccessImage());
        SocLog().Write(Prefix(d) + Format(" успешная активация %d, %s.", page, time.c_str()));
        MoveTo(d, DeviceState::ReinitWaiting);
        SocLog().Write(Prefix(d) + " ожидание инициализации после активации.");
    });
}

bool CUpdateRun::PumpReinit()
{
    const bool started = m_state.m_bRunning.load() ? StartReinit() : false;
    CollectReinit();
    return started;
}

bool CUpdateRun::StartReinit()
{
    bool started = false;
    StartEach(DeviceState::ReinitWaiting,
                     [this](UpdatableDevice& d) {
                         SocLog().Write(Prefix(d) + " повторная инициализация.");
                         m_window.PostTaskCell(&d, "Повторная инициализация", RunWindow::kStatus);
                         MoveTo(d, DeviceState::Reinitialising);
                         d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                         if (auto* lift = dynamic_cast<LiftDevice*>(&d)) {
                             if (CLiftLoader* l = lift->m_pLoader.load()) l->StartInit();
                         } else if (CHubLoader* h = static_cast<HubDevice&>(d).m_pLoader.load()) {
                             h->StartInit();
                         }
                     },
              started);
    return started;
}

void CUpdateRun::CollectReinit()
{
    CollectEach(DeviceState::Reinitialising, false, [this](UpdatableDevice& d, int64_t elapsed, const std::string& time) {
        LiftUpdateInfo& info = d.m_info;
        const int32_t slot = d.GetProcessorIndex();
        m_window.PostTaskCell(&d, time, RunWindow::kPageInitTime);
        info.m_updates[slot].m_llTimes[ProcessorUpdate::Reinit] = elapsed;
        if (info.m_bFailed.load()) {
            FailAt(d, slot);
            SocLog().Write(Prefix(d) + Format(" ошибка инициализации страниц после активации, %s.", time.c_str()));
            return;
        }
        if (info.m_nType != info.m_nTypeBeforeActivation) {
            const std::string was = info.GetFirstTitle(), is = info.GetTitle();
            const std::string line = Prefix(d) + Format(", изменился тип устройства после активации. Был %s, стал %s.",
                                                        was.c_str(), is.c_str());
            SocLog().Write(line);
            d.SetAttention(Format("Изменился тип устройства после активации. Был %s, стал %s.", was.c_str(), is.c_str()));
            MoveTo(d, DeviceState::NeedsAttention);
            m_window.PostTaskCell(&d, "Изменился тип устройства после активации", RunWindow::kStatus);
            m_window.PostTaskImage(&d, m_window.AttentionImage());
            // Nothing more starts; the worker pauses the run once it has let go of its locks.
            m_state.m_bRunning.store(false);
            m_pauseTexts.push_back(line + " Процесс обновления приостановлен.");
            return;
        }
        SocLog().Write(Prefix(d) + Format(" успешная инициализация страниц после активации, %s.", time.c_str()));
        if (slot == 0 || slot == 1) {
            info.m_updates[slot].m_versionNew = info.GetVersion();
            info.m_updates[slot].m_strTypeAfter = info.GetTitle();
        }
        MoveTo(d, DeviceState::Reinitialised);
        m_window.PostTaskCell(&d, "Успешная инициализация после активации", RunWindow::kStatus);
        m_window.PostTaskImage(&d, m_window.SuccessImage());
        if (d.HasNextProcessor()) {
            MoveTo(d, DeviceState::PageInitWaiting);
            SocLog().Write(Prefix(d) + " существует прошивка для следующего процессора.");
        } else {
            MoveTo(d, DeviceState::Succeeded);
            SocLog().Write(Prefix(d) + Format(" все операции завершины, %s.", Describe(d).c_str()));
        }
    });
}

// ---- the scheduler ----

int32_t CUpdateRun::CountSlot(const std::vector<UpdatableDevice*>& members, DeviceState code) const
{
    int32_t count = -2;
    for (const UpdatableDevice* d : members) {
        if (!Takes(d, true)) continue;
        const DeviceState s = d->m_nState.load();
        if (IsBusy(s)) return -1;
        if (s == code) count = count < 0 ? 1 : count + 1;
    }
    return count;
}

bool CUpdateRun::IsFreeUm(const std::vector<UpdatableDevice*>& members, DeviceState code) const
{
    bool candidate = false;
    for (const UpdatableDevice* d : members) {
        if (!InRun(d)) continue;
        const DeviceState s = d->m_nState.load();
        if (IsBusy(s)) return false;
        candidate = candidate || (s == code && IsHubKind(d->m_nKind.load()));
    }
    return candidate;
}

CUpdateRun::PickSession CUpdateRun::MakeSession(DeviceState code)
{
    PickSession session;
    session.code = code;
    session.layout = GetLayout();
    session.liftsTake = GetLocationSource() != 2 || m_state.m_bLiftUnits.load();
    const Layout& layout = *session.layout;
    session.slots.assign(layout.liftSlots.size(), -2);
    try {
        for (size_t i = 0; i < layout.liftSlots.size(); ++i) {
            if (i + 2 < layout.liftSlots.size())
                for (const UpdatableDevice* d : layout.liftSlots[i + 2].devices) __builtin_prefetch(d);
            session.slots[i] = CountSlot(layout.liftSlots[i].devices, code);
        }
    } catch (...) {
        CountCaught(32);
    }
    return session;
}

void CUpdateRun::CountUms(PickSession& session)
{
    const Layout& layout = *session.layout;
    session.umsCounted = true;
    session.freeUms.assign(layout.ums.size(), 0);
    try {
        for (size_t i = 0; i < layout.ums.size(); ++i) session.freeUms[i] = IsFreeUm(layout.ums[i].devices, session.code);
    } catch (...) {
        CountCaught(185);
    }
}

void CUpdateRun::AfterStart(PickSession& session, const Device* started)
{
    const auto it = session.layout->positions.find(started);
    if (it == session.layout->positions.end()) return;
    const auto [slot, um] = it->second;
    if (slot >= 0) session.slots[size_t(slot)] = CountSlot(session.layout->liftSlots[size_t(slot)].devices, session.code);
    if (um >= 0 && session.umsCounted) session.freeUms[size_t(um)] = IsFreeUm(session.layout->ums[size_t(um)].devices, session.code);
}

Device* CUpdateRun::PickFrom(PickSession& session)
{
    // The check boxes are read at every pick; the slot counts depend on 1031.
    if ((GetLocationSource() != 2 || m_state.m_bLiftUnits.load()) != session.liftsTake ||
        session.layout->size != m_registry.m_devices.Size())
        session = MakeSession(session.code);
    const Layout& layout = *session.layout;
    if (GetLocationSource() == 2 && m_state.m_bNodeDevices.load()) {
        if (!session.umsCounted) CountUms(session);
        const auto free = std::find(session.freeUms.begin(), session.freeUms.end(), 1);
        if (free != session.freeUms.end())
            if (HubDevice* hub = FindWaitingHub(layout.ums[size_t(free - session.freeUms.begin())].key, session.code))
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
    for (UpdatableDevice* d : layout.liftSlots[chosen].devices)
        if (Takes(d, true) && d->m_nState.load() == session.code) return d;
    return nullptr;
}

Device* CUpdateRun::PickDevice(DeviceState code)
{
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

HubDevice* CUpdateRun::FindWaitingHub(const Group& group, DeviceState code)
{
    try {
        const auto layout = GetLayout();
        const Group key = UmOf(group.SubNet, group.UM);
        const auto it = std::lower_bound(layout->ums.begin(), layout->ums.end(), key,
                                         [](const Layout::Members& m, const Group& g) { return m.key < g; });
        if (it == layout->ums.end() || !SameGroup(it->key, key)) return nullptr;
        for (UpdatableDevice* d : it->devices)
            if (InRun(d) && IsHubKind(d->m_nKind.load()) && d->m_nState.load() == code) return static_cast<HubDevice*>(d);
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

// ---- the worker's queries ----

int32_t CUpdateRun::CountBusyDevices()
{
    int32_t busy = 0;
    try {
        const auto layout = GetLayout();
        for (const Device* d : Prefetched(layout->all))
            if (InRun(d) && IsBusy(d->m_nState.load())) ++busy;
    } catch (...) {
        CountCaught(3);
    }
    return busy;
}

bool CUpdateRun::AllShownFinal()
{
    try {
        const auto layout = GetLayout();
        for (const Device* d : Prefetched(layout->all)) {
            if (!IsShown(d)) continue;
            const DeviceState s = d->m_nState.load();
            if (IsBusy(s) || IsWaiting(s) || IsDone(s)) return false;
        }
    } catch (...) {
        CountCaught(34);
    }
    return true;
}

bool CUpdateRun::IsInitComplete()
{
    try {
        const auto layout = GetLayout();
        for (const Device* d : Prefetched(layout->all)) {
            if (!InRun(d) || !IsShown(d)) continue;
            const DeviceState s = d->m_nState.load();
            if (s != DeviceState::Initialised && s != DeviceState::NotUpdatable && s != DeviceState::Failed) return false;
        }
    } catch (...) {
        CountCaught(125);
    }
    return true;
}

bool CUpdateRun::NothingBusy()
{
    try {
        const auto layout = GetLayout();
        for (const Device* d : Prefetched(layout->all))
            if (InRun(d) && IsBusy(d->m_nState.load())) return false;
    } catch (...) {
        CountCaught(140);
    }
    return true;
}

bool CUpdateRun::IsShown(const Device* d) const
{
    if (d->m_nSource != m_registry.m_nSource.load()) return false;
    const DeviceKind kind = d->m_nKind.load();
    const int32_t location = GetLocationSource();
    if (location != 2) return !IsHubKind(kind);
    if (IsLiftKind(kind)) return m_state.m_bLiftUnits.load();
    if (IsHubKind(kind)) return m_state.m_bNodeDevices.load();
    return true;
}

void CUpdateRun::UpdateGgsNotes()
{
    try {
        const auto layout = GetLayout();
        for (UpdatableDevice* d : Prefetched(layout->updatable)) {
            if (!InRun(d) || d->m_nKind.load() != DeviceKind::Lift) continue;
            const DeviceState s = d->m_nState.load();
            if (!IsBusy(s) && !IsDone(s)) continue;
            CLiftLoader* loader = static_cast<LiftDevice*>(d)->m_pLoader.load();
            if (!loader) continue;
            CSlot* slot = loader->m_pSlot.load();
            const bool on = slot != nullptr && slot->m_bGGS.load();
            if (on && !d->m_bGgs.load()) {
                m_window.PostTaskCell(d, "Включена ГГС", RunWindow::kStatus);
                d->m_bGgs.store(1);
            } else if (!on && d->m_bGgs.load()) {
                d->m_bGgs.store(0);
                m_window.PostTaskCell(d, "Выключена ГГС", RunWindow::kStatus);
            }
        }
    } catch (...) {
        CountCaught(143);
    }
}

// ---- the worker ----

namespace {
// The longest pause after a pass that started nothing. Whatever can change a pass's outcome
// wakes the worker (WorkerWake), so this only bounds a wake-up that nothing gave.
constexpr uint32_t kIdleFallbackMs = 30000;
// The pause when a command has already ended: the pass after it collects.
constexpr int kIdleSliceMs = 8;

// A pump's failure, logged with the pump's number, passed on to end the run.
class PumpFailure : public std::runtime_error {
public:
    explicit PumpFailure(int site) : std::runtime_error("Ошибка " + std::to_string(site)) {}
};

void LogRunFailure(const char* text)
{
    BadLog().LogError(text, -1);
    ErrorCount().fetch_add(1);
}
}  // namespace

bool CUpdateRun::StartWorker()
{
    if (m_bWorkerStarted.exchange(true)) return false;
    m_bWorkerRunning.store(true);
    try {
        m_worker = std::thread(&CUpdateRun::UpdateThreadProc, this);
    } catch (...) {
        m_bWorkerRunning.store(false);
        m_bWorkerStarted.store(false);
        throw;
    }
    return true;
}

std::thread::id CUpdateRun::WorkerId() const { return m_worker.get_id(); }

bool CUpdateRun::RequestClose()
{
    std::lock_guard<std::mutex> g(m_endLock);
    if (!m_bWorkerRunning.load()) return false;
    m_state.m_bCloseRequested.store(true);
    return true;
}

void CUpdateRun::JoinWorker()
{
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

bool CUpdateRun::WaitPageThreads(int boundMs)
{
    const uint64_t end = TickMs() + static_cast<uint64_t>(std::max(boundMs, 0));
    const auto layout = GetLayout();
    for (UpdatableDevice* d : Prefetched(layout->updatable)) {
        CPageLoader* loader = LoaderOf(*d);
        if (!loader) continue;
        for (CPage& page : loader->m_pages) {
            while (page.m_dwThreadId.load() != 0) {
                if (TickMs() >= end) {
                    BadLog().LogError(Format("Команды устройств не завершились за %d мс.", boundMs), 0);
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    return true;
}

bool CUpdateRun::RunPumps()
{
    bool started = false;
    const auto guarded = [](int site, auto pump) {
        try {
            return pump();
        } catch (...) {
            LogCaught(site);
            throw PumpFailure(site);
        }
    };
    started |= guarded(131, [this] { return PumpInit(); });
    started |= guarded(132, [this] { return PumpPageInit(); });
    guarded(133, [this] {
        EvaluatePages();
        return false;
    });
    started |= guarded(134, [this] { return PumpErase(); });
    started |= guarded(135, [this] { return PumpLoad(); });
    started |= guarded(136, [this] { return PumpActivation(); });
    started |= guarded(137, [this] { return PumpReinit(); });
    return started;
}

void CUpdateRun::CarryOutPauses()
{
    std::vector<std::string> texts;
    texts.swap(m_pauseTexts);
    for (const std::string& text : texts) {
        StateRequest pause;
        pause.nState = ProgramState::LoadPaused;
        pause.nOnlyIf = static_cast<int32_t>(ProgramState::Loading);
        pause.nRunning = 0;
        m_window.PostStateRequest(pause);
        ShowMessageBox(text, MB_OK);
        m_window.PostSortByStatus();
    }
}

void CUpdateRun::IdleCheck(uint64_t passStart)
{
    bool complete = false;
    std::string message;
    {
        std::lock_guard<std::mutex> state(m_state.m_hStateLock);
        OwnerLock::Guard devices(m_registry.m_hDevicesLock, CDeviceRegistry::kLockWorkerIdle);
        if (m_state.m_nState.load() == static_cast<int32_t>(ProgramState::Initialising) && m_state.m_bRunning.load() &&
            IsInitComplete()) {
            complete = true;
            m_state.m_bRunning.store(false);
            switch (m_registry.m_nSource.load()) {
            case DeviceSource::Structure: m_registry.m_bStructureInitDone.store(true); break;
            case DeviceSource::DispatchServer: m_registry.m_bServerInitDone.store(true); break;
            default: message = "Состояние источника устройств некоректное!"; break;
            }
        }
    }
    if (!complete) {
        IdleWait(passStart);
        return;
    }
    if (!message.empty()) ShowMessageBox(message, MB_OK);
    StateRequest initialised;
    initialised.nState = ProgramState::Initialised;
    initialised.nOnlyIf = static_cast<int32_t>(ProgramState::Initialising);
    initialised.nRunning = 0;
    m_window.PostStateRequest(initialised);
}

// The pause after a pass that started nothing lasts until something happens that can change
// what a pass does: a page command ends (its collect is due), a voice link starts or ends, the
// run state is written (state, busy limit, boxes, close or finish). A pass walks every device,
// so passes at a fixed rate would cost a large network several per cent of a core while all of
// it waits on the network.
void CUpdateRun::IdleWait(uint64_t passStart)
{
    ChangeSignal& wake = WorkerWake();
    // Read when the pass began: what changed during the pass (a device it collected, a command
    // that ended, a request) moves the count, and so does a command that ends after the look.
    const uint64_t seen = passStart;
    const auto layout = GetLayout();
    for (UpdatableDevice* d : Prefetched(layout->updatable)) {
        if (!InRun(d)) continue;
        const DeviceState s = d->m_nState.load();
        if (!IsBusy(s)) continue;
        CPageLoader* loader = LoaderOf(*d);
        const bool target = s == DeviceState::Erasing || s == DeviceState::Loading || s == DeviceState::Activating;
        const int page = target ? d->m_info.m_nTargetPage : 0;
        if (!loader || page < 0 || page >= CPageLoader::kPages) return;  // collected at the next pass
        // Ended before the look: collected at the next pass.
        if (loader->m_pages[page].m_dwThreadId.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSliceMs));
            return;
        }
    }
    wake.WaitChange(seen, kIdleFallbackMs);
}

int CUpdateRun::UpdateThreadProc()
{
    for (;;) {
        try {
            bool started = false;
            const uint64_t passStart = WorkerWake().Count();
            {
                OwnerLock::Guard devices(m_registry.m_hDevicesLock, CDeviceRegistry::kLockWorkerPass);
                started = RunPumps();
            }
            CarryOutPauses();
            m_window.UpdateStatusLine();
            if ((m_state.m_bCloseRequested.load() || m_state.m_bFinishRequested.load()) && CountBusyDevices() == 0) break;
            if (AllShownFinal()) break;
            bool enableSourceBox = false;
            {
                std::lock_guard<std::mutex> state(m_state.m_hStateLock);
                const int32_t s = m_state.m_nState.load();
                if ((s == static_cast<int32_t>(ProgramState::LoadPaused) ||
                     s == static_cast<int32_t>(ProgramState::InitPaused)) &&
                    NothingBusy())
                    enableSourceBox = true;
                UpdateGgsNotes();
            }
            // Conditional on the window's side: not once the state has left 5 and 6.
            if (enableSourceBox) m_window.PostEnableSourceBox();
            if (!started) IdleCheck(passStart);
        } catch (const KavrexException&) {
            LogRunFailure("Ошибка 12 ++");
            break;
        } catch (const std::exception&) {
            LogRunFailure("Ошибка 12 +");
            break;
        } catch (...) {
            LogRunFailure("Ошибка 12");
            break;
        }
    }
    EndRun();
    return 1;
}

void CUpdateRun::EndRun()
{
    try {
        m_window.PostDisableStart();
        const int32_t errors = ErrorCount().load();
        if (errors != 0) {
            m_window.ShowEndMessage(
                "Во время работы выявлены программные ошибки, отправьте, пожалуйста, логи разработчику.");
            SocLog().Write(Format("Ошибок всего %d", errors));
        }
        StateRequest finished;
        finished.nState = ProgramState::Finished;
        finished.nRunning = 0;
        m_window.PostStateRequest(finished);
        const std::string report = m_window.BuildReport();
        SocLog().Write("\n" + report);
        std::string shown;
        shown.reserve(report.size() + report.size() / 16);
        for (char c : report) {
            if (c == '\n') shown += '\r';
            shown += c;
        }
        // The close request and the worker's end are decided together: a close that comes
        // after this finds no worker and closes the window itself.
        std::lock_guard<std::mutex> g(m_endLock);
        if (m_state.m_bCloseRequested.load()) m_window.PostClose();
        else m_window.PostReport(shown);
        m_bWorkerRunning.store(false);
    } catch (...) {
        CountCaught(12);
        std::lock_guard<std::mutex> g(m_endLock);
        if (m_state.m_bCloseRequested.load()) m_window.PostClose();
        m_bWorkerRunning.store(false);
    }
}
