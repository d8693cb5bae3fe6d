// The steps of pages, erase, load, activation and re-initialisation.
#include "UpdateRunShared.h"

#include "BadLog.h"
#include "Clock.h"
#include "FirmwareCatalog.h"
#include "SocLog.h"

#include <algorithm>

using namespace run_core;

namespace {
// The processor slot the next NextProcessor would choose, without choosing it; the current one
// when there is none.
int32_t UpcomingProcessor(const UpdatableDevice& d)
{
    // Walks the slots after the current one, starting from 0 when the current index is negative.
    // With entries at 0 and 2 and current 0 it returns 2; with no later entry it returns the
    // current index.
    if (const FirmwareSelection* selection = d.m_pSelection.load()) {
        const int32_t current = d.m_nProcessor.load();
        for (int32_t i = std::max(current + 1, 0); i < int32_t(FirmwareSelection::kSlots); ++i)
            if ((*selection)[i]) return i;
    }
    return d.GetProcessorIndex();
}

bool IsBannedType(const UpdatableDevice& d)
{
    // Only lift kinds of the three listed types are barred; node devices never are.
    const int32_t t = d.m_info.m_nType;
    return IsLiftKind(d.m_nKind.load()) && (t == 18 || t == 20 || t == 27);
}
}  // namespace

bool CUpdateRun::PumpPageInit()
{
    // Starting waits for the run flag but collecting does not, so refreshes begun before a pause
    // still finish.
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
                         // A barred device fails at the slot this cycle would work on, before any
                         // move to PageInitialising or any loader call.
                         if (IsBannedType(d)) {
                             FailAt(d, UpcomingProcessor(d));
                             SocLog().Write(Prefix(d) + " запрет обновления.");
                             return;
                         }
                         MoveTo(d, DeviceState::PageInitialising);
                         d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                         if (auto* lift = dynamic_cast<LiftDevice*>(&d)) {
                             // A device without a loader is moved and timed, but no refresh is
                             // started.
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
        // A platform 2 lift unit whose active page is 0 has its loader active rather than a page.
        // It stops here as needing attention and goes no further in the cycle.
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
        // -1 marks the first cycle: the active page, title and version are kept only then, so
        // later cycles do not overwrite them. The re-initialisation message quotes this first
        // title.
        if (info.m_nFirstActivePage == -1) {
            info.m_nFirstActivePage = info.m_nActivePage.load();
            info.SetFirstTitle(info.GetTitle());
            info.m_firstVersion = info.GetVersion();
        }
    });
}

// Runs between the start and collect pairs: it turns each device whose pages were read into an
// erase or load waiter.
void CUpdateRun::EvaluatePages()
{
    const auto layout = GetLayout();
    for (UpdatableDevice* d : Prefetched(layout->updatable)) {
        if (!InRun(d) || d->m_nState.load() != DeviceState::PagesInitialised) continue;
        // NextProcessor must run before the index is read, so that the slot matches the one the
        // page-init time was booked to.
        d->NextProcessor();
        LiftUpdateInfo& info = d->m_info;
        const int32_t slot = d->GetProcessorIndex();
        // A page count of -1 means the pages were never read, so the device fails on this slot.
        if (info.m_nPageCount.load() == -1) {
            FailAt(*d, slot);
            m_window.PostTaskCell(d, "Страницы не инициализировались", RunWindow::kStatus);
            // This failure is also written to the error log, unlike the other page failures.
            BadLog().LogError(Prefix(*d) + " страницы не инициализированы.", -1);
            continue;
        }
        const int32_t free = info.FindFreePage();
        // With no free page the device waits for an erase; otherwise the free page becomes its
        // target.
        if (free == -1) {
            MoveTo(*d, DeviceState::EraseWaiting);
            m_window.PostTaskCell(d, "Ожидает очистки страницы", RunWindow::kStatus);
            continue;
        }
        MoveTo(*d, DeviceState::LoadWaiting);
        // The target goes both into the processor's record and into the device-wide field that the
        // erase, load and activation parts read.
        info.m_updates[slot].m_nTargetPage = free;
        info.m_nTargetPage = free;
        m_window.PostTaskCell(d, "Ожидает загрузи", RunWindow::kStatus);
    }
}

bool CUpdateRun::PumpErase()
{
    // Erase starts need both the run flag and the erase option. Without the option, devices stay
    // waiting to erase, while erases already running are still collected.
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
                         // The page is stored even when it is -1, so the processor's record shows
                         // the refused erase.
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
    // After the erase, the page is recorded with state 2 and the device moves straight on to
    // LoadWaiting, so Erased never stays for another step.
    CollectEach(DeviceState::Erasing, true, [this](UpdatableDevice& d, int64_t elapsed, const std::string& time) {
        LiftUpdateInfo& info = d.m_info;
        const int32_t slot = d.GetProcessorIndex();
        // The erased page is the device-wide target set at the start, not recomputed here.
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

// The list is swapped out first, so images left unfetched by a break are dropped and noted afresh
// when their devices' load start runs again. True means the list was not empty, whether or not
// anything was fetched.
bool CUpdateRun::FetchNoted()
{
    if (m_toFetch.empty()) return false;
    std::vector<FirmwareEntry*> noted;
    noted.swap(m_toFetch);
    for (FirmwareEntry* e : noted) {
        // The devices stay waiting: a resumed run notes them again.
        if (!MayStart()) break;
        // A download cut short by a close or a finish is no verdict on the image.
        if (!EnsureFirmwareFile(e) && !StopRequested()) m_fetchFailed.insert(e);
    }
    return true;
}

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
                         // No selection, or no entry for the current processor, leaves e null;
                         // that ends below as not updatable, with an empty file name in the log.
                         FirmwareEntry* e = selection ? (*selection)[d.GetProcessorIndex()] : nullptr;
                         // An image that already failed in this run is never fetched again.
                         const bool failed = e && m_fetchFailed.count(e) != 0;
                         const bool cached = e && !failed && m_cache.FindCached(e);
                         if (e && !failed && !cached) {
                             // Fetched after the pass, outside the lock; the device waits here.
                             if (std::find(m_toFetch.begin(), m_toFetch.end(), e) == m_toFetch.end())
                                 m_toFetch.push_back(e);
                             return;
                         }
                         // Only a cached image starts a load; the loader is picked by kind and may
                         // be missing.
                         if (cached) {
                             info.m_pLoadEntry = e;
                             // The use count stays raised while the load runs; the collect part
                             // lowers it through m_pLoadEntry on success and failure alike.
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
                         // Reached for an image that failed earlier in the run, or when there is
                         // no entry at all.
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
        // With activation on, the device waits for it. Otherwise it either starts page
        // initialisation again for its next processor or has succeeded.
        if (m_state.m_bActivate.load()) {
            MoveTo(d, DeviceState::ActivateWaiting);
            return;
        }
        // HasNextProcessor decides between another cycle and the end; a device with only one
        // processor entry succeeds here.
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
                         // The type before activation is kept so that the re-initialisation can
                         // tell whether activation changed it.
                         info.m_nTypeBeforeActivation = info.m_nType;
                         MoveTo(d, DeviceState::Activating);
                         m_window.PostTaskCell(&d, "", RunWindow::kStatus);
                         d.m_llStepStart.store(static_cast<int64_t>(TickMs()));
                         const int32_t page = info.m_nTargetPage;
                         CPageLoader* loader = LoaderOf(d);
                         // A missing loader, or a target outside 0 to kPages-1, starts nothing and
                         // only sets the failed flag that the collect part reads.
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
        // Activated is passed through at once; the device then waits for re-initialisation, which
        // checks the type again.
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
                             // Re-initialisation reuses the loader's initialisation start.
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
        // RunWindow has no column of its own for this time, so it shares the page-init column.
        m_window.PostTaskCell(&d, time, RunWindow::kPageInitTime);
        info.m_updates[slot].m_llTimes[ProcessorUpdate::Reinit] = elapsed;
        if (info.m_bFailed.load()) {
            FailAt(d, slot);
            SocLog().Write(Prefix(d) + Format(" ошибка инициализации страниц после активации, %s.", time.c_str()));
            return;
        }
        // The type read after re-initialisation is compared with the one stored when activation
        // started. The message quotes the first cycle's title as the old type, not the title from
        // before this activation.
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
            // The pause text joins m_pauseTexts, which PendingPauses exposes. Later pumps of this
            // pass still collect, since each start part checks the run flag.
            m_pauseTexts.push_back(line + " Процесс обновления приостановлен.");
            return;
        }
        SocLog().Write(Prefix(d) + Format(" успешная инициализация страниц после активации, %s.", time.c_str()));
        // Only processor slots 0 and 1 take their new version and type from the device; other
        // slots keep the catalog version set during the search.
        if (slot == 0 || slot == 1) {
            info.m_updates[slot].m_versionNew = info.GetVersion();
            info.m_updates[slot].m_strTypeAfter = info.GetTitle();
        }
        MoveTo(d, DeviceState::Reinitialised);
        m_window.PostTaskCell(&d, "Успешная инициализация после активации", RunWindow::kStatus);
        m_window.PostTaskImage(&d, m_window.SuccessImage());
        // A further processor sends the device back to page initialisation, and EvaluatePages then
        // advances it.
        if (d.HasNextProcessor()) {
            MoveTo(d, DeviceState::PageInitWaiting);
            SocLog().Write(Prefix(d) + " существует прошивка для следующего процессора.");
        } else {
            MoveTo(d, DeviceState::Succeeded);
            SocLog().Write(Prefix(d) + Format(" все операции завершины, %s.", Describe(d).c_str()));
        }
    });
}
