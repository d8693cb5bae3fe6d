// The steps against zelt-sim on the test's private bus: a lift unit and a node device of the
// simulated dispatch complex go through every step to the end, the pumps called in a loop as the
// worker calls them; what they hold in the end is read from the simulator's dump.
#include "FlashLoaderPult.h"
#include "RunFixture.h"
#include "SimHarness.h"

namespace {
// Like RunTestOf, except that the loaders talk through a real CFlashLoaderPult to a simulator
// process with bus timing, instead of the fake network.
class RunOnSim : public testing::Test {
protected:
    void SetUp() override
    {
        // An empty error means the simulator started. The ASSERT in SetUp stops the test before
        // any step runs.
        ASSERT_EQ(sim.Error(), "");
        CPage::s_hOffGGS.Set();
        registry.m_nSource = DeviceSource::Structure;
        // Source 2 with both boxes set is the setting under which the scheduler tests pick node
        // devices as well as lift units.
        SetLocationSource(2);
        state.m_bLiftUnits = true;
        state.m_bNodeDevices = true;
        state.m_bRunning = true;
        state.m_bErasePage = true;
        state.m_bActivate = true;
        // The routes must be set before Connect.
        pult.SetRoutes(&loaders.Routes());
        ASSERT_TRUE(pult.Connect());
    }
    void TearDown() override
    {
        // Waits for the page threads before disconnecting, so none of them is still using the
        // pult.
        run.WaitPageThreads(20000);
        pult.Disconnect();
        SetLocationSource(0);
        CPage::s_hOffGGS.Set();
    }
    template <class Record>
    Record* Add(Record* d)
    {
        d->m_nSource = DeviceSource::Structure;
        if constexpr (std::is_same_v<Record, LiftDevice>) registry.m_lifts[d->m_nId] = d;
        else registry.m_hubs[d->m_nId] = d;
        registry.m_devices.Insert(d);
        return d;
    }

    TestLogs logs;
    RecordingMessageBoxes boxes;
    RuntimeDirHere runtimeDir;
    zelt::SimProcess sim;
    CDeviceRegistry registry;
    RunState state;
    RecordingRunWindow window{state};
    CFlashLoaderPult pult;
    // Declared after pult, which it takes, and before run, which takes it.
    CDeviceLoaders loaders{registry, pult, BusTiming()};
    CFirmwareCatalog catalog{nullptr};
    std::vector<std::unique_ptr<FirmwareEntry>> entries;
    CUpdateRun run{registry, state, window, loaders, catalog};
};

TEST_F(RunOnSim, LiftUnitAndNodeDeviceAreUpdated)
{
    // An empty result means the scenario loaded.
    ASSERT_EQ(sim.Load("zelt-scenario 1\n"
                       "default-subnet 1\n"
                       "subnet 1 Первая\n"
                       "hub 1 3 2\n"
                       "lift 1 3 2 5\n"
                       "hub 1 4 2\n"
                       "device hubtype=0\n"),
              "");
    auto* lift = Add(Device::Create<LiftDevice>());
    lift->m_info.m_liftAddress = LiftAddress(1, 3, 2, 5);
    auto* hub = Add(Device::Create<HubDevice>());
    hub->m_info.m_hubAddress = HubAddress(1, 4, 2);
    // The lift image is 2080 * 32 = 66560 bytes. The hub image is 4096 bytes built with processor
    // 1, so its content differs from the lift's.
    FirmwareEntry* liftImage = AddCachedEntry(catalog, entries, 12, 1, 9, "3.0.0", 0, 2080 * 32);
    FirmwareEntry* hubImage = AddCachedEntry(catalog, entries, 1, 1, 1, "0.5.0", 1, 4096);

    // A state counts as final when its code is divisible by none of 17, 19 and 23. The loop ends
    // when both records are final or after 60 s.
    const auto final = [](const Device* d) {
        const int c = static_cast<int>(d->m_nState.load());
        return c % 17 != 0 && c % 19 != 0 && c % 23 != 0;
    };
    const uint64_t end = TickMs() + 60000;
    while (!(final(lift) && final(hub)) && TickMs() < end) {
        run.PumpInit();
        run.PumpPageInit();
        run.EvaluatePages();
        run.PumpErase();
        run.PumpLoad();
        run.PumpActivation();
        run.PumpReinit();
        // The start button: both devices chosen once they have an update.
        for (Device* d : {static_cast<Device*>(lift), static_cast<Device*>(hub)}) {
            auto* u = static_cast<UpdatableDevice*>(d);
            // Stands in for the start button. Only an initialised record with a selection moves
            // on, and its previous state is set as the window would set it.
            if (d->m_nState == DeviceState::Initialised && u->m_pSelection.load()) {
                d->m_nPrevState = DeviceState::Initialised;
                d->m_nState = DeviceState::PageInitWaiting;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On failure the record's last status text is printed.
    EXPECT_EQ(lift->m_nState, DeviceState::Succeeded) << window.LastText(lift);
    EXPECT_EQ(hub->m_nState, DeviceState::Succeeded) << window.LastText(hub);

    const auto liftDump = sim.DumpDevice(1, 3, 2, 5);
    ASSERT_FALSE(liftDump.empty());
    EXPECT_EQ(liftDump.at(0), "active 2");
    // The simulator's page 2 must match the cached image byte for byte.
    EXPECT_EQ(sim.PageData(1, 3, 2, 5, 2), CachedBytes(liftImage));
    const auto hubDump = sim.DumpDevice(1, 4, 2, -1);
    ASSERT_FALSE(hubDump.empty());
    EXPECT_EQ(hubDump.at(0), "active 2");
    EXPECT_EQ(sim.PageData(1, 4, 2, -1, 2), CachedBytes(hubImage));
    // Any error logged during the run fails the test, even when both records succeeded.
    EXPECT_EQ(logs.errors.load(), 0);
}
}  // namespace
