#pragma once
#include "DeviceState.h"
#include "FirmwareCache.h"
#include "HubAddress.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

class CDeviceRegistry;
class CFirmwareCatalog;
class CPageLoader;
class Device;
class HubDevice;
class IDeviceLoaderFactory;
class LiftDevice;
class RunState;
class RunWindow;
class UpdatableDevice;
struct FirmwareEntry;

// The run core: the update steps of every device, the scheduler that picks the device a step
// starts next, and the worker thread that drives them in passes.
//
// The steps (Pump*, Start*, Collect*, EvaluatePages, SearchUpdates) and the scheduler run on the
// worker thread while it holds the device-table lock; tests call them directly, pass by pass.
// Each pass of a step walks a snapshot of the registry's device list and reads the step codes
// live from the records; link records and records of another source take no part.
class CUpdateRun {
public:
    // A SubNet:UM group has -1 as its slot; a lift slot is SubNet:UM:Slot.
    using Group = HubAddress;

    CUpdateRun(CDeviceRegistry& registry, RunState& state, RunWindow& window, IDeviceLoaderFactory& loaders,
               const CFirmwareCatalog& catalog, std::string proxy = std::string(), const HttpLimits& http = {});
    ~CUpdateRun();
    CUpdateRun(const CUpdateRun&) = delete;
    CUpdateRun& operator=(const CUpdateRun&) = delete;

    // Initialisation and update search.
    bool PumpInit();
    bool StartInit();
    void CollectInit();
    void SearchUpdates();

    // Pages, erase, load, activation and re-initialisation.
    bool PumpPageInit();
    bool StartPageInit();
    void CollectPageInit();
    void EvaluatePages();
    bool PumpErase();
    bool StartErase();
    void CollectErase();
    bool PumpLoad();
    bool StartLoad();
    void CollectLoad();
    bool PumpActivation();
    bool StartActivation();
    void CollectActivation();
    bool PumpReinit();
    bool StartReinit();
    void CollectReinit();

    // A verified copy of the entry's image is in the cache (its local path set), downloaded
    // when it is not; a close or finish request cuts the download short.
    bool EnsureFirmwareFile(FirmwareEntry* entry);
    // Worker thread, after a pass, holding no lock: downloads, one at a time, the images that the
    // pass's load starts found missing (their devices stay waiting in 85 meanwhile). An image
    // that cannot be had is failed for the rest of the run: every device that needs it then ends
    // in 811 without another download. Nothing is fetched while the run is paused, finishing or
    // closing. True when something was noted.
    bool FetchNoted();

    // The scheduler: the device a step starts next, or null.
    Device* PickDevice(DeviceState code);
    Device* PickForInit();
    Device* PickForPageInit();
    Device* PickForErase();
    Device* PickForLoad();
    Device* PickForActivation();
    Device* PickForReinit();
    // SubNet:UM groups with a node device in `code` and nothing busy, in address order.
    std::set<Group> GetFreeUm(DeviceState code);
    // Devices that a start part picked and left waiting; passed over for the rest of that part.
    using Passed = std::unordered_set<const Device*>;
    // The first node device (id order) of the group in `code` and not passed over, or null.
    HubDevice* FindWaitingHub(const Group& group, DeviceState code, const Passed* passed = nullptr);
    // Lift slots with a lift unit in `code` or a busy one: the number waiting, -1 when busy.
    std::map<Group, int32_t> PrepareLiftSlots(DeviceState code);
    // The free slot with the most lift units waiting (first in address order on a tie); none
    // when there is no such slot.
    std::optional<Group> PickLiftSlot(DeviceState code);

    // Queries of the worker; any thread, no lock taken.
    int32_t CountBusyDevices();
    bool AllShownFinal();
    bool IsInitComplete();
    bool NothingBusy();
    // The display filter: device of the current source, of a kind the location source and the
    // check boxes let take part.
    bool IsShown(const Device* device) const;
    // Voice-link notes in the status column of lift units that are busy or done with a step.
    void UpdateGgsNotes();

    // The worker. Started by the window's thread, at most once per program run (false when one
    // was started before); it counts as running until it has handed over the report or the close.
    bool StartWorker();
    bool IsWorkerRunning() const { return m_bWorkerRunning.load(); }
    bool WasWorkerStarted() const { return m_bWorkerStarted.load(); }
    std::thread::id WorkerId() const;
    // Window's thread, on a close: while the worker runs, only marks the close (m_bCloseRequested)
    // and returns true; the worker then ends the run and posts the close. False: no worker runs
    // any more, close now (after JoinWorker).
    bool RequestClose();
    // Window's thread: waits for the worker to return (at once when none runs); never the worker.
    void JoinWorker();
    // Waits up to boundMs for the page threads of every loader to end; false (with a log line)
    // when some still run then. Shutdown, before the transport is disconnected.
    bool WaitPageThreads(int boundMs);
    // The thread routine: passes until the run ends, then the end of the run. Returns 1.
    int UpdateThreadProc();

    // The type-change pauses the steps asked for and the worker has not yet carried out.
    const std::vector<std::string>& PendingPauses() const { return m_pauseTexts; }

private:
    struct Layout;
    struct PickSession;

    // A close, a finish or the pause: no start part starts anything, no image is fetched.
    bool MayStart() const;
    // A close or a finish: a download in progress is given up.
    bool StopRequested() const;
    // An initialisation that ended in failure: its time, 821 and the event-log line.
    void FailInit(UpdatableDevice& d, int64_t elapsed);

    // One pass: the pumps under the device-table lock; whether anything was started.
    bool RunPumps();
    void CarryOutPauses();
    // `passStart`: WorkerWake's count when the pass began; a change since then ends the wait at once.
    void IdleCheck(uint64_t passStart);
    void IdleWait(uint64_t passStart);
    void EndRun();

    // The records of the device list, grouped by address; rebuilt when the list has grown.
    std::shared_ptr<const Layout> GetLayout() const;
    bool InRun(const Device* device) const;
    bool Takes(const Device* device, bool lift) const;
    template <class Start>
    bool StartEach(DeviceState code, Start start, bool& started);
    template <class Finish>
    void CollectEach(DeviceState busy, bool targetPage, Finish finish);
    // The scheduler's view of one waiting code: every lift slot's count and every SubNet:UM
    // group's freedom, computed once and kept exact across the starts of one start part (only
    // the started device's code changes in between).
    PickSession MakeSession(DeviceState code, Passed passed = {});
    void CountUms(PickSession& session);
    Device* PickFrom(PickSession& session);
    void AfterStart(PickSession& session, const Device* started);
    // A lift slot's waiting count, -1 when a lift unit there is busy, -2 when neither.
    int32_t CountSlot(const std::vector<UpdatableDevice*>& members, DeviceState code,
                      const Passed* passed = nullptr) const;
    // A node device waits in the group and nothing there is busy.
    bool IsFreeUm(const std::vector<UpdatableDevice*>& members, DeviceState code, const Passed* passed = nullptr) const;

    CDeviceRegistry& m_registry;
    RunState& m_state;
    RunWindow& m_window;
    IDeviceLoaderFactory& m_loaders;
    const CFirmwareCatalog& m_catalog;
    CFirmwareCache m_cache;
    const std::string m_strProxy;
    HttpLimits m_http;  // of the image downloads; their cancel is the close or finish request

    // Worker thread only: images to fetch after the pass, and those that could not be had.
    std::vector<FirmwareEntry*> m_toFetch;
    std::unordered_set<const FirmwareEntry*> m_fetchFailed;

    mutable std::mutex m_layoutLock;  // leaf
    mutable std::shared_ptr<const Layout> m_layout;

    // Worker thread only: the type-change pauses asked for during the pass, in order.
    std::vector<std::string> m_pauseTexts;

    std::mutex m_endLock;  // leaf: the close request against the worker's end
    std::thread m_worker;
    std::atomic<bool> m_bWorkerStarted{false};
    std::atomic<bool> m_bWorkerRunning{false};
};
