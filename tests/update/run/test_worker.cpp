// The worker carrying whole runs through the recording window port: the end of a run with its
// report, pauses, the finish and close requests, a failing pump, the idle check and the
// voice-link notes.
#include "AppLogs.h"
#include "FirmwareServer.h"
#include "RunFixture.h"
#include "LinkToDevice.h"
#include "Slot.h"

#include <cstdio>
#include <fstream>
#include <pthread.h>
#include <string>

namespace {
class WorkerTest : public RunTest {
public:
    void SetUp() override
    {
        RunTest::SetUp();
        // What the start button does from state 1.
        state.m_nState = static_cast<int32_t>(ProgramState::Initialising);
        state.m_bErasePage = true;
    }
    // Starts the worker and waits until it has handed over the end of the run.
    bool RunToTheEnd(int limitMs = 30000)
    {
        if (!run.StartWorker()) return false;
        return WaitForTheEnd(limitMs);
    }
    bool WaitForTheEnd(int limitMs = 30000)
    {
        if (!Eventually([&] { return !run.IsWorkerRunning(); }, limitMs)) return false;
        run.JoinWorker();
        return true;
    }
    int32_t State() const { return state.GetState(true); }
    // Index of a note, -1 when missing.
    long NoteAt(const std::string& note) const
    {
        const auto n = window.Notes();
        const auto it = std::find(n.begin(), n.end(), note);
        return it == n.end() ? -1 : long(it - n.begin());
    }
    // The start button in state 3: every device with an update goes on, the others to 811.
    void StartTheUpdate()
    {
        std::lock_guard<std::mutex> g(state.m_hStateLock);
        OwnerLock::Guard devices(registry.m_hDevicesLock, CDeviceRegistry::kLockStartButton);
        for (const auto& [id, d] : registry.m_devices.Snapshot()) {
            if (d->m_nState != DeviceState::Initialised) continue;
            d->m_nPrevState = DeviceState::Initialised;
            d->m_nState = static_cast<UpdatableDevice*>(d)->m_pSelection.load() ? DeviceState::PageInitWaiting
                                                                                 : DeviceState::NotUpdatable;
        }
        state.m_bRunning = true;
        state.m_nState = static_cast<int32_t>(ProgramState::Loading);
    }
};

TEST_F(WorkerTest, SourceWithoutDevicesEndsAtTheFirstPass)
{
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(State(), 7);
    EXPECT_FALSE(state.m_bRunning);
    EXPECT_TRUE(window.Noted("disable-start"));
    EXPECT_TRUE(window.Noted("report report\r\nend")) << "the report dialog gets Windows line ends";
    EXPECT_FALSE(window.Noted("close"));
    EXPECT_TRUE(EventLogged("report"));
    EXPECT_EQ(window.m_nStatusLines.load(), 1);
    // No errors: no box asking for the logs, no total.
    EXPECT_FALSE(Contains(window.Notes(), "message "));
    EXPECT_FALSE(EventLogged("Ошибок всего"));
    EXPECT_FALSE(run.StartWorker()) << "one worker per program run";
}

TEST_F(WorkerTest, InitialisationWithoutUpdatesEndsWithoutState3)
{
    LiftDevice* current = AddLift(LiftAddress(1, 0, 7, 1));
    LiftDevice* silent = AddLift(LiftAddress(1, 1, 7, 1));
    Sim(1, [](SimDevice& s) { s.silent = true; });
    AddEntry(12, 1, 9, "2.1.3");  // not newer
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(current->m_nState, DeviceState::NotUpdatable);
    EXPECT_EQ(silent->m_nState, DeviceState::Failed);
    EXPECT_EQ(NoteAt("state 3"), -1);
    EXPECT_NE(NoteAt("state 7"), -1);
    EXPECT_FALSE(registry.m_bStructureInitDone);
}

// A page's thread is joined once its command is collected. A finished thread that is never
// joined keeps its stack, and most pages of a network get no second command.
TEST_F(WorkerTest, CollectedCommandThreadsAreJoined)
{
    // The mappings of this process that have a thread stack's size.
    const auto stacks = [] {
        pthread_attr_t attr;
        size_t size = 0;
        if (pthread_getattr_default_np(&attr) == 0) {
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
        }
        std::ifstream in("/proc/self/maps");
        std::string line;
        long n = 0;
        while (std::getline(in, line)) {
            unsigned long from = 0, to = 0;
            char perms[8] = {};
            if (std::sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
            const unsigned long bytes = to - from;
            n += bytes + 8192 >= size && bytes <= size + 8192;
        }
        return n;
    };
    constexpr long kUnits = 60;
    for (int n = 0; n < kUnits; ++n) AddLift(LiftAddress(1, n, 7, 1));
    AddEntry(12, 1, 9, "2.1.3");  // not newer: the run ends after the initialisation
    state.m_nMaxBusy = 10;
    const long before = stacks();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_LT(stacks() - before, kUnits / 2) << "stacks still mapped after the run";
}

TEST_F(WorkerTest, WholeRunWithTheStartButtonInBetween)
{
    LiftDevice* d = AddLift(LiftAddress(1, 0, 7, 1));
    FirmwareEntry* e = AddEntry(12, 1, 9, "3.0.0");
    ASSERT_TRUE(run.StartWorker());
    // The idle check finds the initialisation complete and asks for state 3.
    ASSERT_TRUE(Eventually([&] { return State() == 3; }, 20000));
    EXPECT_FALSE(state.m_bRunning);
    EXPECT_TRUE(registry.m_bStructureInitDone);
    EXPECT_TRUE(run.IsWorkerRunning()) << "the passes go on in state 3";
    StartTheUpdate();
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(d->m_nState, DeviceState::Succeeded);
    EXPECT_EQ(net.With([&] { return net.Lift(0).pages[2].data; }), CachedBytes(e));
    EXPECT_EQ(net.With([&] { return net.Lift(0).activePage; }), 2);
    EXPECT_EQ(State(), 7);
    EXPECT_EQ(registry.m_hDevicesLock.Owner(), 0);
}

TEST_F(WorkerTest, InitialisationOfAnUnknownSourceStillCompletes)
{
    registry.m_nSource = DeviceSource::Undefined;
    AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Undefined);
    AddEntry(12, 1, 9, "3.0.0");
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(Eventually([&] { return State() == 3; }, 20000));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Состояние источника устройств некоректное!"});
    EXPECT_FALSE(registry.m_bStructureInitDone);
    EXPECT_FALSE(registry.m_bServerInitDone);
    state.m_bFinishRequested = true;
    ASSERT_TRUE(WaitForTheEnd());
}

TEST_F(WorkerTest, PausedInitialisationCollectsAndFreesTheSourceBoxOnceIdle)
{
    LiftDevice* d = AddLift(LiftAddress(1, 0, 7, 1));
    AddLift(LiftAddress(1, 1, 7, 1));
    AddEntry(12, 1, 9, "3.0.0");
    Sim(0, [](SimDevice& s) { s.latencyMs = 60; });  // long enough to be seen busy
    state.m_nMaxBusy = 1;
    std::atomic<int> boxWhileBusy{0};
    window.onSourceBox = [&] {
        if (!run.NothingBusy()) ++boxWhileBusy;
    };
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(Eventually([&] { return d->m_nState.load() == DeviceState::Initialising; }, 5000));
    {
        // The start button in state 2.
        std::lock_guard<std::mutex> g(state.m_hStateLock);
        state.m_bRunning = false;
        state.m_nState = static_cast<int32_t>(ProgramState::InitPaused);
    }
    ASSERT_TRUE(Eventually([&] { return window.Noted("source-box"); }, 10000));
    EXPECT_EQ(d->m_nState, DeviceState::Initialised) << "the busy device was still collected";
    EXPECT_EQ(boxWhileBusy.load(), 0);
    EXPECT_EQ(run.CountBusyDevices(), 0) << "nothing new started while paused";
    // Finishing while paused ends the run at the next pass.
    state.m_bFinishRequested = true;
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(State(), 7);
    EXPECT_NE(NoteAt("report report\r\nend"), -1);
}

TEST_F(WorkerTest, FinishWhilePausedWaitsForTheLastBusyDevice)
{
    LiftDevice* d = AddLift(LiftAddress(1, 0, 7, 1));
    Sim(0, [](SimDevice& s) { s.latencyMs = 300; });
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(Eventually([&] { return d->m_nState.load() == DeviceState::Initialising; }, 5000));
    {
        std::lock_guard<std::mutex> g(state.m_hStateLock);
        state.m_bRunning = false;
        state.m_nState = static_cast<int32_t>(ProgramState::InitPaused);
        state.m_bFinishRequested = true;
    }
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_NE(d->m_nState, DeviceState::Initialising) << "collected before the end";
    EXPECT_EQ(State(), 7);
}

// A worker that has nothing to start sleeps until something changes what a pass would do: a
// raised busy limit starts the next device at once, well before the sleep's own bound (30 s).
TEST_F(WorkerTest, RaisedBusyLimitWakesTheSleepingWorker)
{
    // Two silent units on slots with a voice link on: a started probe waits for the link's end.
    std::vector<CLiftLoader*> held;
    for (const LiftAddress& a : {LiftAddress(1, 0, 7, 1), LiftAddress(1, 1, 7, 1)}) {
        LiftDevice* d = AddLift(a);
        held.push_back(&loaders.ForLift(*d));
        held.back()->m_pSlot.load()->m_bGGS = true;
    }
    Sim(0, [](SimDevice& s) { s.silent = true; });
    Sim(1, [](SimDevice& s) { s.silent = true; });
    state.m_nMaxBusy = 1;
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(Eventually([&] { return run.CountBusyDevices() == 1; }, 5000));
    // Longer than a probe attempt: the page now waits for the link, the worker for a change.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(run.CountBusyDevices(), 1);
    state.m_nMaxBusy = 2;
    EXPECT_TRUE(Eventually([&] { return run.CountBusyDevices() == 2; }, 4000)) << "woken by the limit";
    for (CLiftLoader* l : held) l->EndVoiceLink();
    state.m_bFinishRequested = true;
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(State(), 7);
}

// An error counted on another thread wakes a worker that sleeps with nothing to do: the status
// line shows the count at the next pass, not after the sleep's bound (30 s).
TEST_F(WorkerTest, AnErrorCountedElsewhereWakesTheSleepingWorker)
{
    AddLift(LiftAddress(1, 0, 7, 1));
    AddEntry(12, 1, 9, "3.0.0");
    ASSERT_TRUE(run.StartWorker());
    // Initialised: the worker waits for the start button.
    ASSERT_TRUE(Eventually([&] { return State() == 3; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int lines = window.m_nStatusLines.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(window.m_nStatusLines.load(), lines) << "the worker sleeps";
    std::thread([] { CountCaught(999); }).join();
    EXPECT_TRUE(Eventually([&] { return window.m_nStatusLines.load() > lines; }, 5000));
    state.m_bFinishRequested = true;
    ASSERT_TRUE(WaitForTheEnd());
}

// The fetch of an image runs outside the device-table lock, and a close or a finish cuts it
// short: a download that stalls (the server sends one byte, then nothing) does not hold up the
// end of the run.
class StalledDownload : public WorkerTest, public testing::WithParamInterface<bool> {};

TEST_P(StalledDownload, IsCutShortByTheEndOfTheRun)
{
    const bool close = GetParam();
    ClearProxyEnvironment();
    const std::string stalled = "/upload/firmware/stall.bin";
    FirmwareServer server(std::map<std::string, std::string>{{stalled, "stall"}});
    ASSERT_TRUE(server.Started());
    server.AddFile(stalled, std::string(256, 'x'));  // the size the catalogue gives
    LiftDevice* first = AddLift(LiftAddress(1, 0, 7, 1));
    LiftDevice* second = AddLift(LiftAddress(1, 1, 7, 1));
    AddEntry(12, 1, 9, "3.0.0")->m_strUrl = server.Url(stalled);
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(Eventually([&] { return State() == 3; }, 20000));
    StartTheUpdate();
    ASSERT_TRUE(Eventually([&] { return server.Requests().size() == 1; }, 20000));
    // Into the stall: the real limits would give it up after 30 s only.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(registry.m_hDevicesLock.Owner(), 0) << "the download holds no lock";
    const uint64_t asked = TickMs();
    if (close) EXPECT_TRUE(run.RequestClose());
    else state.m_bFinishRequested = true;
    ASSERT_TRUE(WaitForTheEnd(10000));
    EXPECT_LT(TickMs() - asked, 5000u);
    EXPECT_TRUE(window.Noted(close ? "close" : "report report\r\nend"));
    EXPECT_EQ(server.Requests().size(), 1u) << "no further attempt";
    // Cut short is no verdict on the image: both still wait for it.
    // What the run logged tells why one does not.
    EXPECT_EQ(first->m_nState, DeviceState::LoadWaiting) << testing::PrintToString(logs.EventLines());
    EXPECT_EQ(second->m_nState, DeviceState::LoadWaiting) << testing::PrintToString(logs.EventLines());
    EXPECT_FALSE(ErrorLogged("После нескольких попыток"));
}

INSTANTIATE_TEST_SUITE_P(Request, StalledDownload, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Close" : "Finish"; });

TEST_F(WorkerTest, CloseDuringARunWritesTheReportToTheLogOnly)
{
    LiftDevice* d = AddLift(LiftAddress(1, 0, 7, 1));
    Sim(0, [](SimDevice& s) { s.latencyMs = 300; });
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(Eventually([&] { return d->m_nState.load() == DeviceState::Initialising; }, 5000));
    EXPECT_TRUE(run.RequestClose()) << "a worker runs: the close is only marked";
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_NE(d->m_nState, DeviceState::Initialising);
    EXPECT_TRUE(window.Noted("close"));
    EXPECT_FALSE(Contains(window.Notes(), "report "));
    EXPECT_TRUE(EventLogged("report"));
    EXPECT_FALSE(run.RequestClose()) << "after the run the window closes at once";
}

TEST_F(WorkerTest, FailingPumpEndsTheRunWithItsSite)
{
    // A record of unknown answer format has no current processor: the page evaluation cannot
    // book it and throws.
    LiftDevice* d = AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Structure, false);
    d->m_nState = DeviceState::PagesInitialised;
    state.m_nState = static_cast<int32_t>(ProgramState::Loading);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_TRUE(ErrorLogged("Ошибка 133"));
    EXPECT_TRUE(ErrorLogged("Ошибка 12 +"));
    EXPECT_FALSE(ErrorLogged("Ошибка 12 ++"));
    EXPECT_EQ(logs.errors.load(), 1) << "the pump's line is not counted, the end is";
    EXPECT_NE(NoteAt("message Во время работы выявлены программные ошибки, отправьте, пожалуйста, логи разработчику."),
              -1);
    EXPECT_NE(NoteAt("state 7"), -1);
    EXPECT_NE(NoteAt("report report\r\nend"), -1);
    EXPECT_EQ(registry.m_hDevicesLock.Owner(), 0);
    // The total stands before the report in the event log.
    const auto lines = logs.EventLines();
    const auto total = std::find(lines.begin(), lines.end(), "Ошибок всего 1");
    ASSERT_NE(total, lines.end());
    EXPECT_NE(std::find_if(total, lines.end(), [](const std::string& l) { return l.find("report") != std::string::npos; }),
              lines.end());
}

TEST_F(WorkerTest, TypeChangeAfterActivationPausesTheRun)
{
    LiftDevice* d = AddLift(LiftAddress(1, 0, 7, 1));
    AddEntry(12, 1, 9, "3.0.0");
    Sim(0, [](SimDevice& s) { s.latencyMs = 40; });  // the activation long enough to be seen
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(Eventually([&] { return State() == 3; }, 20000));
    StartTheUpdate();
    // Once the activation has taken the type before, the unit comes back as another type.
    ASSERT_TRUE(Eventually([&] { return d->m_nState.load() == DeviceState::Activating; }, 20000));
    Sim(0, [](SimDevice& s) { s.typeCode = 11; });
    ASSERT_TRUE(WaitForTheEnd());
    EXPECT_EQ(d->m_nState, DeviceState::NeedsAttention);
    const long paused = NoteAt("state 5");
    ASSERT_NE(paused, -1);
    EXPECT_LT(paused, NoteAt("sort"));
    const auto texts = boxes.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find(" Процесс обновления приостановлен."), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].rfind("ЖТ - 1:0:7:1, изменился тип устройства после активации. Был ", 0), 0u) << texts[0];
}

TEST_F(RunTest, VoiceLinkNotesFollowTheSlot)
{
    LiftDevice* d = AddLift(LiftAddress(1, 0, 7, 1));
    CLiftLoader& loader = loaders.ForLift(*d);
    d->m_nState = DeviceState::Initialised;
    CSlot* slot = loader.m_pSlot.load();
    ASSERT_NE(slot, nullptr);
    run.UpdateGgsNotes();
    EXPECT_TRUE(window.Texts(d, RunWindow::kStatus).empty());
    slot->m_bGGS = true;
    run.UpdateGgsNotes();
    run.UpdateGgsNotes();
    EXPECT_EQ(window.Texts(d, RunWindow::kStatus), std::vector<std::string>{"Включена ГГС"});
    EXPECT_TRUE(d->m_bGgs);
    // Final devices are not noted.
    d->m_nState = DeviceState::Succeeded;
    slot->m_bGGS = false;
    run.UpdateGgsNotes();
    EXPECT_TRUE(d->m_bGgs);
    d->m_nState = DeviceState::Loading;
    run.UpdateGgsNotes();
    EXPECT_EQ(window.LastText(d), "Выключена ГГС");
    EXPECT_FALSE(d->m_bGgs);
}

TEST_F(RunTest, DisplayFilterBySourceAndCheckBoxes)
{
    LiftDevice* lift = AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Structure, false);
    LiftDevice* other = AddLift(LiftAddress(1, 0, 7, 2), DeviceSource::DispatchServer, false);
    HubDevice* hub = AddHub(HubAddress(1, 0, 2), DeviceSource::Structure, false);
    LinkToDevice* link = registry.AddLink(lift, 2);
    struct Case {
        int location;
        bool lifts, hubs;
        bool liftShown, hubShown;
    } cases[] = {{1, false, false, true, false}, {3, true, true, true, false}, {2, true, true, true, true},
                 {2, false, true, false, true},  {2, true, false, true, false}};
    for (const Case& c : cases) {
        SetLocationSource(c.location);
        state.m_bLiftUnits = c.lifts;
        state.m_bNodeDevices = c.hubs;
        EXPECT_EQ(run.IsShown(lift), c.liftShown) << c.location << c.lifts << c.hubs;
        EXPECT_EQ(run.IsShown(hub), c.hubShown) << c.location << c.lifts << c.hubs;
        EXPECT_FALSE(run.IsShown(other));
        EXPECT_FALSE(run.IsShown(link));
    }
}
}  // namespace

namespace {
TEST_F(RunTest, ShutdownWaitsForPageThreadsWithinItsBound)
{
    // No simulated unit: its probe runs until its waits are over.
    AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Structure, false);
    ASSERT_TRUE(run.StartInit());
    EXPECT_FALSE(run.WaitPageThreads(10));
    EXPECT_TRUE(ErrorLogged("Команды устройств не завершились за 10 мс."));
    EXPECT_TRUE(run.WaitPageThreads(20000));
}
}  // namespace
