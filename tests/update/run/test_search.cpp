// The update search on identified records, the page choice and the description text, and the
// initialisation's own failure sites: what a collect or a start that throws leaves behind.
#include "RunFixture.h"

namespace {
// Builds a Version by assigning the text, so tests can write versions as literals; the parsing
// itself is Version's own.
Version V(const char* text)
{
    Version v;
    v = std::string(text);
    return v;
}

// Adds to RunTest a way to put a record straight into the identified state, so that SearchUpdates
// can be tested without running a probe.
class SearchTest : public RunTest {
public:
    // A record that has passed its initialisation with this identity.
    template <class Record>
    Record* Identified(Record* d, int format, int cls, const char* version)
    {
        // The fields are set by hand, not by an initialisation: platform 1, type 9 and
        // localisation 1 are the values that the catalogue entries added below as AddEntry(cls, 1,
        // 9, ...) are expected to meet.
        d->m_info.m_nAnswerFormat = format;
        d->m_info.m_nClass = cls;
        d->m_info.m_nPlatform = 1;
        d->m_info.m_nType = 9;
        d->m_info.m_nLocalization = 1;
        d->m_info.SetVersion(V(version));
        // The state is set last, to Initialised, which is the state SearchUpdates is tested on
        // throughout this file.
        d->m_nState = DeviceState::Initialised;
        return d;
    }
};

TEST_F(SearchTest, OneProcessorTakesTheUnitsOwnVersionAsBefore)
{
    LiftDevice* d = Identified(AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Structure, false), 2, 12, "2.1.3");
    // Format 2 reports no per-processor versions: slot 0 there is still empty.
    FirmwareEntry* e = AddEntry(12, 1, 9, "3.0.0");
    // The first search finds 3.0.0 above 2.1.3, so the selection is stored and slot 0 records the
    // before and new versions with the entry.
    run.SearchUpdates();
    ASSERT_NE(d->m_pSelection.load(), nullptr);
    EXPECT_EQ(d->m_nState, DeviceState::Initialised);
    EXPECT_EQ(d->m_info.m_updates[0].m_pEntry, e);
    EXPECT_EQ(d->m_info.m_updates[0].m_versionBefore.ToString(), "2.1.3");
    EXPECT_EQ(d->m_info.m_updates[0].m_versionNew.ToString(), "3.0.0");
    EXPECT_EQ(window.LastText(d), "Есть обновление");
    EXPECT_TRUE(EventLogged("ЖТ - 1:0:7:1 с прошивкой 2.1.3 была найдена прошивка с версией 3.0.0, файл " + e->m_strUrl + "."));
    // A stored selection is never searched again.
    const FirmwareSelection* chosen = d->m_pSelection.load();
    // A second search must keep the same selection pointer and add no second update row: the
    // window count stays at 1.
    run.SearchUpdates();
    EXPECT_EQ(d->m_pSelection.load(), chosen);
    EXPECT_EQ(window.UpdateRows(), 1u);
}

TEST_F(SearchTest, TwoProcessorsOfAPerProcessorUnit)
{
    // Format 3 carries versions per processor: slots 1 and 2 get their own versions, and each
    // entry is added for its own slot (the fifth argument).
    LiftDevice* d = Identified(AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Structure, false), 3, 12, "2.1.3");
    d->m_info.SetCpuVersion(1, {1, V("1.0.0")});
    d->m_info.SetCpuVersion(2, {1, V("5.0.0")});
    FirmwareEntry* first = AddEntry(12, 1, 9, "1.1.0", 1);
    FirmwareEntry* second = AddEntry(12, 1, 9, "5.2.0", 2);
    run.SearchUpdates();
    ASSERT_NE(d->m_pSelection.load(), nullptr);
    const auto& u = d->m_info.m_updates;
    // With per-processor versions present, slot 0 gets no entry, unlike the format-2 case above.
    EXPECT_EQ(u[0].m_pEntry, nullptr);
    EXPECT_EQ(u[1].m_pEntry, first);
    EXPECT_EQ(u[2].m_pEntry, second);
    EXPECT_EQ(u[1].m_versionBefore.ToString(), "1.0.0");
    EXPECT_EQ(u[2].m_versionBefore.ToString(), "5.0.0");
    EXPECT_EQ(u[2].m_versionNew.ToString(), "5.2.0");
    // Every slot from 3 up to u.size() must report no record, since no firmware was added for it.
    for (size_t p = 3; p < u.size(); ++p) EXPECT_FALSE(u.Has(p)) << "a slot without firmware keeps no record: " << p;
}

TEST_F(SearchTest, NothingNewerAndMonoblocksOutsideSlotSeven)
{
    // Location source 2 with both flags set lets lift units and node devices be searched in the
    // same pass.
    SetLocationSource(2);
    state.m_bLiftUnits = true;
    state.m_bNodeDevices = true;
    LiftDevice* lift = Identified(AddLift(LiftAddress(1, 0, 7, 1), DeviceSource::Structure, false), 2, 12, "3.0.0");
    HubDevice* mono = Identified(AddHub(HubAddress(1, 0, 3), DeviceSource::Structure, false), 3, 3, "0.0.0.1.0");
    mono->m_nKind = DeviceKind::Monoblock;
    // This entry equals the lift's 3.0.0, and an equal version does not count as newer.
    AddEntry(12, 1, 9, "3.0.0");
    AddEntry(3, 1, 9, "0.9.0", 1);
    run.SearchUpdates();
    for (Device* d : {static_cast<Device*>(lift), static_cast<Device*>(mono)}) {
        EXPECT_EQ(d->m_nState, DeviceState::NotUpdatable);
        // Going to NotUpdatable keeps the state it left, Initialised, in m_nPrevState.
        EXPECT_EQ(d->m_nPrevState, DeviceState::Initialised);
        EXPECT_EQ(window.LastText(d), "Нет обновлений");
    }
    // Node devices write the lift-unit text here.
    EXPECT_TRUE(EventLogged("ЖТ - 1:0:3 с прошивкой 0.0.0.1.0 не найдена новая прошивка."));
}

TEST_F(SearchTest, PairWaitsForItsPartner)
{
    SetLocationSource(2);
    state.m_bNodeDevices = true;
    HubDevice* partner = AddHub(HubAddress(1, 0, 6), DeviceSource::Structure, false);
    partner->m_nKind = DeviceKind::Monoblock;
    // The partner at 1:0:6 is still initialising, so the monoblock at 1:0:7 must wait for it.
    partner->m_nState = DeviceState::Initialising;
    partner->m_info.SetCpuVersion(2, {0, V("0.0.0.1.9")});
    HubDevice* d = Identified(AddHub(HubAddress(1, 0, 7), DeviceSource::Structure, false), 3, 30, "0.0.0");
    d->m_nKind = DeviceKind::Monoblock;
    d->m_info.m_nLocalization = 5;
    d->m_info.SetCpuVersion(2, {1, V("0.0.0.4.0")});
    FirmwareEntry* e = AddEntry(30, 1, 9, "0.1.9.4.1", 2);
    e->m_localization.second = 5;
    // Three searches while the partner is Initialising leave d Initialised with no selection, so
    // it is not given up on.
    for (int pass = 0; pass < 3; ++pass) run.SearchUpdates();
    EXPECT_EQ(d->m_nState, DeviceState::Initialised) << "searched again once the partner is identified";
    EXPECT_EQ(d->m_pSelection.load(), nullptr);
    // Once the partner is identified, the next search selects e for slot 2.
    partner->m_nState = DeviceState::Initialised;
    run.SearchUpdates();
    ASSERT_NE(d->m_pSelection.load(), nullptr);
    EXPECT_EQ(d->m_info.m_updates[2].m_pEntry, e);
}

TEST_F(SearchTest, PairWithoutPartnerIsNotUpdatable)
{
    SetLocationSource(2);
    state.m_bNodeDevices = true;
    // No hub is added at 1:0:6, so the search cannot find a partner and makes the monoblock not
    // updatable.
    HubDevice* d = Identified(AddHub(HubAddress(1, 0, 7), DeviceSource::Structure, false), 3, 30, "0.0.0");
    d->m_nKind = DeviceKind::Monoblock;
    run.SearchUpdates();
    EXPECT_EQ(d->m_nState, DeviceState::NotUpdatable);
    EXPECT_TRUE(EventLogged("Моноблок - 1:0:7 без пары: узловое устройство 1:0:6 не найдено, прошивка не выбирается."));
}

// A partner whose initialisation failed has no half of the version to give: the monoblock is
// not updatable, and the log tells why, though the catalogue holds an entry its own half needs.
TEST_F(SearchTest, PairWithAFailedPartnerIsNotUpdatable)
{
    SetLocationSource(2);
    state.m_bNodeDevices = true;
    HubDevice* partner = AddHub(HubAddress(1, 0, 6), DeviceSource::Structure, false);
    partner->m_nState = DeviceState::Failed;
    HubDevice* d = Identified(AddHub(HubAddress(1, 0, 7), DeviceSource::Structure, false), 3, 30, "0.0.0");
    d->m_nKind = DeviceKind::Monoblock;
    d->m_info.m_nLocalization = 5;
    d->m_info.SetCpuVersion(2, {1, V("0.0.0.4.0")});
    // The entry would fit d's own slot 2 and localisation 5, but the failed partner still decides
    // the outcome.
    AddEntry(30, 1, 9, "0.1.9.4.1", 2)->m_localization.second = 5;
    run.SearchUpdates();
    EXPECT_EQ(d->m_pSelection.load(), nullptr);
    EXPECT_EQ(d->m_nState, DeviceState::NotUpdatable);
    EXPECT_EQ(window.LastText(d), "Нет обновлений");
    EXPECT_TRUE(EventLogged("Моноблок - 1:0:7 без пары: узловое устройство 1:0:6 не инициализировано, прошивка не выбирается."));
}

// One page-choice case: class, platform, page count and active page feed a LiftUpdateInfo;
// emptyPages get state 2 and all other pages state 3; free and erase are the expected page
// numbers, where -1 means none.
struct PageCase {
    const char* name;
    int cls, platform, pageCount, active;
    std::vector<int> emptyPages;
    int free, erase;
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageChoice : public testing::TestWithParam<PageCase> {};

TEST_P(PageChoice, FreeAndToErase)
{
    const PageCase& c = GetParam();
    LiftUpdateInfo info;
    info.m_nClass = c.cls;
    info.m_nPlatform = c.platform;
    info.m_nPageCount = c.pageCount;
    info.m_nActivePage = c.active;
    // Every page up to kPages starts in state 3 before the listed pages are set to 2, so that only
    // emptyPages differ.
    for (int p = 0; p < LiftUpdateInfo::kPages; ++p) {
        PageRow row;
        row.m_nState = 3;
        info.SetPage(p, row);
    }
    for (int p : c.emptyPages) {
        PageRow row;
        row.m_nState = 2;
        info.SetPage(p, row);
    }
    EXPECT_EQ(info.FindFreePage(), c.free);
    EXPECT_EQ(info.FindPageToErase(), c.erase);
}

// The case name becomes the test name. Example: "NeverBeyondPageEight" reports 20 pages with none
// empty and expects no free page and page 2 to erase; "UnknownPageCount" gives -1 for the count
// and expects -1 for both.
INSTANTIATE_TEST_SUITE_P(
    Rules, PageChoice,
    testing::Values(PageCase{"FromPageOne", 12, 1, 3, 1, {1, 3}, 1, 2},
                    PageCase{"PlatformTwoKeepsPageOne", 14, 2, 3, 2, {1, 3}, 3, 3},
                    PageCase{"NodeClassesKeepPageOne", 2, 1, 3, 3, {1}, -1, 2},
                    PageCase{"Class16KeepsPageOne", 16, 1, 2, 2, {2}, 2, -1},
                    // Class 12 on platform 2 only uses pages 2 and 3.
                    PageCase{"Class12Platform2StopsAtThree", 12, 2, 6, 2, {4, 5}, -1, 3},
                    PageCase{"NoPageButTheActiveOne", 12, 1, 1, 1, {}, -1, -1},
                    PageCase{"UnknownPageCount", 12, 1, -1, 1, {1, 2}, -1, -1},
                    PageCase{"NeverBeyondPageEight", 12, 1, 20, 1, {}, -1, 2}),
    [](const testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });

// Describe joins kind, code, source and state fields with commas and then appends
// m_info.ToString(); the expected prefixes are fixed per kind, source and state.
TEST(DeviceDescription, KindCodeSourceAndUpdateData)
{
    auto* lift = Device::Create<LiftDevice>();
    lift->m_nSource = DeviceSource::DispatchServer;
    lift->m_nState = DeviceState::Succeeded;
    EXPECT_EQ(lift->Describe(), "2,0,809,2," + lift->m_info.ToString());
    auto* hub = Device::Create<HubDevice>();
    hub->m_nKind = DeviceKind::Monoblock;
    hub->m_nSource = DeviceSource::Structure;
    EXPECT_EQ(hub->Describe(), "3,3,34,1," + hub->m_info.ToString());
}

TEST_F(RunTest, CollectThatThrowsFailsOnlyItsDevice)
{
    LiftDevice* broken = AddLift(LiftAddress(1, 0, 7, 1));
    LiftDevice* fine = AddLift(LiftAddress(1, 1, 7, 1));
    // The window throws while this one device is collected; the other device must be unaffected.
    window.throwFor = broken;
    // The other unit is collected as ever (and, with nothing in the catalogue, not updatable).
    ASSERT_TRUE(PassUntil([&] {
        // PassUntil runs passes until both devices reach these states.
        return broken->m_nState.load() == DeviceState::Failed && fine->m_nState.load() == DeviceState::NotUpdatable;
    }));
    EXPECT_EQ(fine->m_nPrevState, DeviceState::Initialised);
    // The failure is booked to slot 0 as the step that was running, Initialising, which is also
    // left in m_nPrevState.
    EXPECT_EQ(broken->m_info.m_updates[0].m_nResult, DeviceState::Initialising);
    EXPECT_EQ(broken->m_nPrevState, DeviceState::Initialising);
    EXPECT_TRUE(ErrorLogged("Ошибка 145"));
    // Exactly one error line, so the throw is logged once and not again on later passes.
    EXPECT_EQ(logs.errors.load(), 1);
}

// A start that throws once the device is in 38 fails it at once, whether or not its loader was
// made: a loader with an idle page 0 and no failure flag must not pass for a probe that succeeded.
class InitStartThrows : public RunTest, public testing::WithParamInterface<bool> {};

// The parameter chooses whether the throw comes before or after the first device's loader was
// made.
TEST_P(InitStartThrows, FailsTheDeviceAtOnce)
{
    LiftDevice* first = AddLift(LiftAddress(1, 0, 7, 1));
    LiftDevice* second = AddLift(LiftAddress(1, 1, 7, 1));
    loaders.throwAt = 1;
    loaders.throwAfterMaking = GetParam();
    // StartInit still returns true because it had started the first device before the throw.
    EXPECT_TRUE(run.StartInit()) << "it had started the first device";
    EXPECT_TRUE(ErrorLogged("Ошибка 144"));
    EXPECT_EQ(logs.errors.load(), 1);
    // A loader exists exactly when it was made before the throw, and either way the device fails.
    EXPECT_EQ(first->m_pLoader.load() != nullptr, GetParam());
    EXPECT_EQ(first->m_nState, DeviceState::Failed);
    EXPECT_EQ(first->m_nPrevState, DeviceState::Initialising);
    EXPECT_EQ(first->m_info.m_updates[0].m_nResult, DeviceState::Initialising);
    EXPECT_TRUE(EventLogged("ЖТ - 1:0:7:1 ошибка инициализации, "));
    // Even a loader that was made is not reported as created.
    EXPECT_FALSE(EventLogged("ЖТ - 1:0:7:1 создан загрузчик."));
    EXPECT_EQ(window.Texts(first, RunWindow::kInitTime).size(), 1u);
    // The throw ends the start part for this pass, so the second device is not started yet.
    EXPECT_EQ(second->m_nState, DeviceState::InitWaiting) << "the start part ends for this pass";
    // Later passes still start and finish the second device, which ends NotUpdatable since the
    // catalogue is empty.
    ASSERT_TRUE(PassUntil([&] { return second->m_nState.load() == DeviceState::NotUpdatable; }));
    EXPECT_EQ(first->m_nState, DeviceState::Failed) << "never collected as a success";
    EXPECT_FALSE(EventLogged("ЖТ - 1:0:7:1 успешная инициализация"));
}

INSTANTIATE_TEST_SUITE_P(Loader, InitStartThrows, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "AfterItWasMade" : "BeforeItWasMade"; });

TEST_F(RunTest, PausedRunStillCollectsAndSearches)
{
    LiftDevice* probing = AddLift(LiftAddress(1, 0, 7, 1));
    LiftDevice* waiting = AddLift(LiftAddress(1, 1, 7, 1));
    AddEntry(12, 1, 9, "3.0.0");
    // Allowing one busy device means only the first one probes while the other waits.
    state.m_nMaxBusy = 1;
    ASSERT_TRUE(run.PumpInit());
    // Pausing stops new starts, but the probe already running must still be collected and
    // searched.
    state.m_bRunning = false;
    ASSERT_TRUE(PassUntil([&] { return probing->m_pSelection.load() != nullptr; }));
    // While paused, PumpInit starts nothing and returns false.
    EXPECT_FALSE(run.PumpInit());
    EXPECT_EQ(waiting->m_nState, DeviceState::InitWaiting);
    state.m_bRunning = true;
    // Resuming lets the waiting device start on the next pump.
    EXPECT_TRUE(run.PumpInit());
    EXPECT_EQ(waiting->m_nState, DeviceState::Initialising);
}
}  // namespace
