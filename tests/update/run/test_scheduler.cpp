// The scheduler on records alone: which waiting device a step starts next under the busy
// limit, one busy lift unit per slot, the idle-node rule, the location source and check boxes.
#include "RunFixture.h"

namespace {
struct Rec {
    bool lift;
    int subNet, um, slot, addr;
    DeviceState state;
    DeviceSource source = DeviceSource::Structure;
};

struct PickCase {
    const char* name;
    std::vector<Rec> records;
    int location;  // g_nLocationSource
    bool lifts, hubs;  // 1031, 1032
    DeviceState code;
    // Indexes into records, one per pick in order; each picked record is then made busy.
    // -1: nothing is picked.
    std::vector<int> picks;
};

constexpr DeviceState W = DeviceState::InitWaiting;
constexpr DeviceState B = DeviceState::Initialising;
constexpr DeviceState L = DeviceState::LoadWaiting;
constexpr DeviceState Lb = DeviceState::Loading;

class SchedulerPicks : public RunTest, public testing::WithParamInterface<PickCase> {};

TEST_P(SchedulerPicks, InOrder)
{
    const PickCase c = GetParam();
    SetLocationSource(c.location);
    state.m_bLiftUnits = c.lifts;
    state.m_bNodeDevices = c.hubs;
    std::vector<Device*> records;
    for (const Rec& r : c.records) {
        Device* d = r.lift ? static_cast<Device*>(AddLift(LiftAddress(r.subNet, r.um, r.slot, r.addr), r.source, false))
                           : AddHub(HubAddress(r.subNet, r.um, r.slot), r.source, false);
        d->m_nState = r.state;
        records.push_back(d);
    }
    const DeviceState busy = static_cast<DeviceState>(static_cast<int>(c.code) / 17 * 19);
    for (size_t i = 0; i < c.picks.size(); ++i) {
        Device* picked = run.PickDevice(c.code);
        if (c.picks[i] < 0) {
            EXPECT_EQ(picked, nullptr) << "pick " << i;
            continue;
        }
        ASSERT_EQ(picked, records[static_cast<size_t>(c.picks[i])]) << "pick " << i;
        picked->m_nState = busy;
    }
    EXPECT_EQ(logs.errors.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SchedulerPicks,
    testing::Values(
        // Three waiting behind 1:0:7, two behind 1:1:7: one of each slot, then none (both busy).
        PickCase{"FullestSlotThenTheNext",
                 {{true, 1, 1, 7, 1, W}, {true, 1, 0, 7, 1, W}, {true, 1, 0, 7, 2, W}, {true, 1, 0, 7, 3, W},
                  {true, 1, 1, 7, 2, W}},
                 1, false, false, W, {1, 0, -1}},
        // Equal counts: the slot first in address order, within it the lowest id.
        PickCase{"TieGoesToTheFirstSlot",
                 {{true, 2, 0, 7, 5, W}, {true, 1, 3, 7, 9, W}, {true, 1, 3, 7, 1, W}, {true, 2, 0, 7, 4, W}},
                 1, false, false, W, {1, 0, -1}},
        // Addresses compare as signed numbers: a console lift with UM -1 is a slot like any other.
        PickCase{"NegativeUmIsASlot", {{true, 1, -1, 7, 1, W}}, 1, false, false, W, {0, -1}},
        PickCase{"BusyLiftBlocksItsSlot", {{true, 1, 0, 7, 1, B}, {true, 1, 0, 7, 2, W}, {true, 1, 0, 6, 1, W}},
                 1, false, false, W, {2, -1}},
        // A busy lift unit blocks the node devices of its SubNet:UM; a busy node device only
        // other node devices there, not the lift slots.
        PickCase{"BusyLiftBlocksTheNodeGroup", {{true, 1, 0, 7, 1, B}, {false, 1, 0, 3, 0, W}, {false, 1, 1, 3, 0, W}},
                 2, true, true, W, {2, -1}},
        PickCase{"BusyHubBlocksOnlyHubs", {{false, 1, 0, 2, 0, B}, {false, 1, 0, 3, 0, W}, {true, 1, 0, 7, 1, W}},
                 2, true, true, W, {2, -1}},
        // Network structure with both boxes: a node device on a free group before any lift unit.
        PickCase{"HubPreferredToLifts", {{true, 1, 0, 7, 1, W}, {true, 1, 0, 7, 2, W}, {false, 3, 4, 2, 0, W}},
                 2, true, true, W, {2, 0, -1}},
        PickCase{"NoLiftsWithout1031", {{true, 1, 0, 7, 1, W}, {false, 1, 0, 2, 0, W}}, 2, false, true, W, {1, -1}},
        PickCase{"NoHubsWithout1032", {{true, 1, 0, 7, 1, W}, {false, 1, 0, 2, 0, W}}, 2, true, false, W, {0, -1}},
        PickCase{"NoHubsUnderTheConsole", {{false, 1, 0, 2, 0, W}}, 1, true, true, W, {-1}},
        PickCase{"NoHubsUnderTheServer", {{false, 1, 0, 2, 0, W}, {true, 1, 0, 7, 1, W}}, 3, true, true, W, {1, -1}},
        // Only the current source takes part, and a busy record of another source blocks nothing.
        PickCase{"OtherSourceIgnored",
                 {{true, 1, 0, 7, 1, W, DeviceSource::DispatchServer}, {true, 1, 0, 7, 2, B, DeviceSource::DispatchServer},
                  {true, 1, 0, 7, 3, W}},
                 1, false, false, W, {2, -1}},
        // Final codes and other steps' codes are never picked; busy ones of any step block.
        PickCase{"FinalCodesNeverPicked",
                 {{true, 1, 0, 7, 1, DeviceState::Succeeded}, {true, 1, 0, 7, 2, DeviceState::Failed},
                  {true, 1, 0, 6, 1, DeviceState::NeedsAttention}, {true, 1, 0, 5, 1, DeviceState::NotUpdatable},
                  {true, 1, 0, 4, 1, W}},
                 1, false, false, L, {-1}},
        PickCase{"BusyInAnotherStepBlocks", {{true, 1, 0, 7, 1, Lb}, {true, 1, 0, 7, 2, W}, {true, 1, 0, 6, 1, L}},
                 1, false, false, W, {-1}}),
    [](const testing::TestParamInfo<PickCase>& i) { return std::string(i.param.name); });

TEST_F(RunTest, SlotsAndGroupsAsTheSchedulerSeesThem)
{
    SetLocationSource(2);
    state.m_bLiftUnits = true;
    state.m_bNodeDevices = true;
    AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Structure, false)->m_nState = W;
    AddLift(LiftAddress(1, 0, 7, 2), DeviceSource::Structure, false)->m_nState = W;
    AddLift(LiftAddress(1, 0, 6, 1), DeviceSource::Structure, false)->m_nState = B;
    AddLift(LiftAddress(1, 2, 6, 1), DeviceSource::Structure, false)->m_nState = W;
    AddHub(HubAddress(1, 0, 2), DeviceSource::Structure, false)->m_nState = W;
    HubDevice* free = AddHub(HubAddress(1, 2, 3), DeviceSource::Structure, false);
    free->m_nState = W;
    std::vector<std::string> slots;
    for (const auto& [slot, count] : run.PrepareLiftSlots(W)) slots.push_back(slot.ToString() + "=" + std::to_string(count));
    EXPECT_EQ(slots, (std::vector<std::string>{"1:0:6=-1", "1:0:7=2", "1:2:6=1"}));
    const std::set<CUpdateRun::Group> freeUm = run.GetFreeUm(W);
    ASSERT_EQ(freeUm.size(), 1u);
    EXPECT_EQ(freeUm.begin()->UM, 2);
    EXPECT_EQ(run.FindWaitingHub(*freeUm.begin(), W), free);
    EXPECT_EQ(run.FindWaitingHub(CUpdateRun::Group(1, 0, -1), L), nullptr);
    EXPECT_FALSE(run.PickLiftSlot(L).has_value());
}

TEST_F(RunTest, BusyLimitHoldsAcrossSteps)
{
    // Records without simulated devices: their probes start and stay busy for a while.
    for (int i = 1; i <= 4; ++i) AddLift(LiftAddress(1, i, 7, 1), DeviceSource::Structure, false);
    LiftDevice* loading = AddLift(LiftAddress(1, 9, 7, 1), DeviceSource::Structure, false);
    loading->m_nState = Lb;
    state.m_nMaxBusy = 1;
    EXPECT_FALSE(run.StartInit()) << "the load already fills the limit";
    loading->m_nState = DeviceState::Succeeded;
    EXPECT_TRUE(run.StartInit());
    EXPECT_EQ(run.CountBusyDevices(), 1);
    state.m_nMaxBusy = 3;
    EXPECT_TRUE(run.StartInit());
    EXPECT_EQ(run.CountBusyDevices(), 3);
    // A close request starts nothing more.
    state.m_nMaxBusy = 10;
    state.m_bCloseRequested = true;
    EXPECT_FALSE(run.StartInit());
    EXPECT_EQ(run.CountBusyDevices(), 3);
}

// A pause, a finish or a close that comes while a start part is starting devices: nothing
// starts after it.
class StopDuringAStartLoop : public RunTest, public testing::WithParamInterface<const char*> {};

TEST_P(StopDuringAStartLoop, NothingStartsAfterIt)
{
    for (int i = 1; i <= 4; ++i) AddLift(LiftAddress(1, i, 7, 1), DeviceSource::Structure, false);
    const std::string request = GetParam();
    int starts = 0;
    window.onCell = [&](const Device*, const std::string& text, int) {
        if (text != "Инициализация" || ++starts > 1) return;
        if (request == "Pause") state.m_bRunning = false;
        else if (request == "Finish") state.m_bFinishRequested = true;
        else state.m_bCloseRequested = true;
    };
    EXPECT_TRUE(run.StartInit());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(run.CountBusyDevices(), 1);
    EXPECT_FALSE(run.StartInit()) << "nor at the next pass";
}

INSTANTIATE_TEST_SUITE_P(Requests, StopDuringAStartLoop, testing::Values("Pause", "Finish", "Close"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
}  // namespace
