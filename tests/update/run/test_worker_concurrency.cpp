// The worker's hand-offs with the window's thread, which here is the test's own thread draining
// a queue of posts as the window's event loop would: state requests against button presses,
// the close against the worker's end, link records added during the passes, and the join.
#include "RunFixture.h"

#include <deque>
#include <random>

namespace {
// Posts go into a queue that the "window's thread" runs; the blocking calls run at once.
class QueuedRunWindow : public RecordingRunWindow {
public:
    explicit QueuedRunWindow(RunState& state) : RecordingRunWindow(state), m_state(state) {}
    void PostStateRequest(const StateRequest& r) override
    {
        Queue([this, r] {
            if (m_state.ApplyRequest(r, true) != 0) ++applied;
        });
    }
    void PostClose() override
    {
        Queue([this] { ++closes; });
    }
    void PostReport(const std::string&) override
    {
        Queue([this] { ++reports; });
    }
    // Runs what was posted so far; false when nothing was.
    bool Drain()
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            calls.swap(m_calls);
        }
        for (auto& c : calls) c();
        return !calls.empty();
    }
    std::atomic<int> applied{0}, closes{0}, reports{0};

private:
    void Queue(std::function<void()> fn)
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_calls.push_back(std::move(fn));
    }
    RunState& m_state;
    std::mutex m_queueLock;
    std::deque<std::function<void()>> m_calls;
};

class WorkerConcurrency : public RunTestOf<QueuedRunWindow> {
protected:
    void SetUp() override
    {
        RunTestOf::SetUp();
        state.m_nState = static_cast<int32_t>(ProgramState::Initialising);
    }
    // The window's loop until the worker has ended: posts handled, then `each` between them.
    template <class Each>
    bool WindowLoop(Each each, int limitMs = 30000)
    {
        const uint64_t end = TickMs() + static_cast<uint64_t>(limitMs);
        while (run.IsWorkerRunning()) {
            window.Drain();
            each();
            if (TickMs() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        run.JoinWorker();
        window.Drain();
        return true;
    }
};

// Pause and resume pressed while the worker completes the initialisation: whatever the order,
// state 3 never stands with new operations allowed.
TEST_F(WorkerConcurrency, StateRequestsAgainstButtonPresses)
{
    for (int i = 0; i < 6; ++i) AddLift(LiftAddress(1, i, 7, 1));
    AddEntry(12, 1, 9, "3.0.0");  // so that they wait in 46 for the user
    std::mt19937 random(7);
    bool initialised = false;
    ASSERT_TRUE(run.StartWorker());
    ASSERT_TRUE(WindowLoop([&] {
        {
            // The start button in states 2 and 6; in state 3 the user finishes instead.
            std::lock_guard<std::mutex> g(state.m_hStateLock);
            const int32_t s = state.m_nState.load();
            if (s == 3) {
                EXPECT_FALSE(state.m_bRunning.load());
                initialised = true;
                state.m_bFinishRequested = true;
            } else if ((s == 2 || s == 6) && random() % 4 == 0) {
                const bool pause = s == 2;
                state.m_bRunning = !pause;
                state.m_nState = pause ? 6 : 2;
            }
        }
        // Rows added on the window's thread while the worker walks the list.
        if (random() % 8 == 0) registry.AddLink(registry.m_lifts.begin()->second, int32_t(random() % 15));
    }));
    EXPECT_TRUE(initialised);
    EXPECT_EQ(state.GetState(true), 7);
    EXPECT_EQ(window.reports.load(), 1);
    EXPECT_EQ(registry.m_hDevicesLock.Owner(), 0);
}

// A close pressed at any moment of a run's end is either marked (and the worker posts the close)
// or finds no worker (and the window closes at once): never lost, never both.
TEST_F(WorkerConcurrency, CloseAgainstTheEndOfTheRun)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        CDeviceRegistry empty;
        empty.m_nSource = DeviceSource::Structure;
        RunState runState;
        runState.m_nState = static_cast<int32_t>(ProgramState::Initialising);
        QueuedRunWindow port(runState);
        CUpdateRun shortRun(empty, runState, port, loaders, catalog);
        ASSERT_TRUE(shortRun.StartWorker());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
        const bool marked = shortRun.RequestClose();
        if (!marked) {
            EXPECT_FALSE(shortRun.IsWorkerRunning());
        }
        ASSERT_TRUE(Eventually([&] { return !shortRun.IsWorkerRunning(); }, 10000));
        shortRun.JoinWorker();
        port.Drain();
        EXPECT_EQ(port.closes.load(), marked ? 1 : 0) << round;
        EXPECT_EQ(port.reports.load(), marked ? 0 : 1) << round;
        SetTaskWindow(&window);
    }
}
}  // namespace
