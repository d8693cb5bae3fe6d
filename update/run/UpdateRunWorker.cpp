// The worker: its queries, its passes and the end of the run.
#include "UpdateRunShared.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Clock.h"
#include "KavrexException.h"
#include "MessageBoxes.h"
#include "Slot.h"
#include "SocLog.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

using namespace run_core;

namespace {
bool IsWaiting(DeviceState s) { return Code(s) % 17 == 0; }
bool IsDone(DeviceState s) { return Code(s) % 23 == 0; }
}  // namespace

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
    CountError();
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
            // What the pass found missing comes now, with no lock held; the next pass loads it.
            if (FetchNoted()) started = true;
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
