// The demo's simulated dispatch complex as scripts/run starts it: the scenario that zelt-sim
// serves, every device's answer to the program's probe, the catalogue and images that the
// firmware server offers for them, and that nothing the start-up began outlives it.
#include "DemoComplex.h"

#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "FileHash.h"
#include "FirmwareCache.h"
#include "FirmwareCatalog.h"
#include "FlashLoaderPult.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "KavrexCfg.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "PageSupport.h"
#include "Scenario.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <tuple>

namespace {
using SlotKey = std::tuple<int, int, int>;             // subnet, node, slot
using LiftKey = std::tuple<int, int, int, int>;        // subnet, node, slot, address
using Images = std::map<int, std::string>;             // processor slot -> image file

// What a lift unit of a family reports, and the images the catalogue holds for it.
struct LiftFamily {
    int format, cls, platform, type;
    Images images;
};
const std::map<char, LiftFamily> kFamilies = {
    {'A', {1, 12, 1, 5, {{0, "zt12-1-5-2.2.0.bin"}}}},
    {'B', {1, 13, 1, 6, {{0, "zt13-1-6-3.1.0.bin"}}}},
    {'C', {2, 12, 2, 7, {{0, "zt12-2-7-5.1.0.bin"}}}},
    {'D', {2, 14, 1, 71, {{0, "zt14-1-71-4.4.0.bin"}}}},
    {'E', {2, 16, 1, 12, {{0, "zt16-1-12-7.3.0.bin"}}}},
    {'F', {3, 20, 2, 291, {{1, "zt20-2-291-p1-4.6.0.bin"}}}},
    {'G', {3, 21, 1, 292, {{1, "zt21-1-292-p1-4.6.0.bin"}, {3, "zt21-1-292-p3-7.9.0.bin"}}}},
};
// The family of the lift units behind each slot.
const std::map<SlotKey, char> kSlotFamilies = {
    {{1, 1, 1}, 'A'}, {{1, 1, 2}, 'B'}, {{1, 1, 3}, 'C'}, {{1, 1, 4}, 'D'}, {{1, 2, 1}, 'E'}, {{1, 2, 2}, 'F'},
    {{2, 4, 1}, 'A'}, {{2, 4, 2}, 'C'}, {{2, 4, 3}, 'G'}, {{3, 7, 5}, 'D'}, {{3, 7, 6}, 'B'}, {{3, 7, 7}, 'F'},
};
const LiftKey kSilentLift = {2, 4, 1, 3};
const LiftKey kUpToDateLift = {1, 1, 1, 5};

struct HubCase {
    DeviceKind kind;
    int cls, type, platform;
    Images images;
};
const std::map<SlotKey, HubCase> kHubs = {
    {{1, 1, 1}, {DeviceKind::Frm, 1, 1, 1, {{1, "frm-1-1-0.4.9.bin"}}}},
    {{1, 1, 2}, {DeviceKind::Dvn, 2, 3, 1, {{1, "dvn-1-3-0.1.14.bin"}}}},
    {{1, 1, 3}, {DeviceKind::Dvn, 2, 2, 1, {{1, "dvn-1-2-0.1.8.bin"}}}},
    {{1, 1, 4}, {DeviceKind::Dvn, 2, 1, 1, {{1, "dvn-1-1-0.1.6.bin"}}}},
    {{1, 2, 1}, {DeviceKind::Frm, 1, 1, 2, {{1, "frm-2-1-0.7.4.bin"}}}},
    {{1, 2, 2}, {DeviceKind::Dvn, 2, 3, 2, {{1, "dvn-2-3-p1-0.4.11.bin"}, {2, "dvn-2-3-p2-0.2.5.bin"}}}},
    {{2, 4, 1}, {DeviceKind::Dvn, 2, 2, 1, {{1, "dvn-1-2-0.1.8.bin"}}}},
    {{2, 4, 2}, {DeviceKind::Frm, 1, 1, 1, {{1, "frm-1-1-0.4.9.bin"}}}},
    {{2, 4, 3}, {DeviceKind::Dvn, 2, 1, 1, {{1, "dvn-1-1-0.1.6.bin"}}}},
    {{3, 7, 5}, {DeviceKind::Dvn, 2, 2, 1, {{1, "dvn-1-2-0.1.8.bin"}}}},
    {{3, 7, 6}, {DeviceKind::Frm, 1, 1, 1, {{1, "frm-1-1-0.4.9.bin"}}}},
    // Judged with its partner in slot 6.
    {{3, 7, 7}, {DeviceKind::Monoblock, 3, 3, 2, {{1, "mb-2-3-p1-4.8.4.8.bin"}, {2, "mb-2-3-p2-0.2.5.bin"}}}},
};

Scenario DemoScenario()
{
    Scenario s;
    std::string error;
    EXPECT_TRUE(Scenario::Parse(ReadFile(KAVREX_SOURCE_DIR "/sim/demo/demo.scenario"), s, error)) << error;
    return s;
}

std::string FileOf(const FirmwareEntry* e) { return e->m_strUrl.substr(e->m_strUrl.rfind('/') + 1); }

Images ImagesOf(const FirmwareSelection* s)
{
    Images r;
    for (size_t p = 0; s && p < s->size(); ++p)
        if ((*s)[p]) r[static_cast<int>(p)] = FileOf((*s)[p]);
    return r;
}

class DemoComplexTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(complex.Ready()) << ReadFile(complex.StateDir() + "/zelt-sim.log");
        // This process's bus is the complex's private one, before anything here connects.
        ASSERT_FALSE(complex.Env("DBUS_SESSION_BUS_ADDRESS").empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", complex.Env("DBUS_SESSION_BUS_ADDRESS").c_str(), 1);
        // Where the program runs: its settings and, beside it, the console file.
        ASSERT_EQ(::chdir(complex.RunDir().c_str()), 0);
        for (const auto& l : scenario.lifts) liftKeys.insert({l.subnet, l.node, l.slot, l.addr});
        for (const auto& s : scenario.slots) slotKeys.insert({s.subnet, s.node, s.slot});
    }

    DemoComplex complex;
    Scenario scenario = DemoScenario();
    std::set<LiftKey> liftKeys;
    std::set<SlotKey> slotKeys;
};

TEST_F(DemoComplexTest, ProgramLoadsTheDemoNetworkFromEverySource)
{
    EXPECT_EQ(scenario.subnets.size(), 3u);
    EXPECT_EQ(slotKeys.size(), 12u);
    EXPECT_GE(liftKeys.size(), 55u);
    // Every device of the scenario is there in the simulator, on its first page.
    for (const auto& [subnet, node, slot, addr] : liftKeys) {
        const auto dump = sim_control::DumpDevice(subnet, node, slot, addr);
        ASSERT_FALSE(dump.empty()) << subnet << ":" << node << ":" << slot << ":" << addr;
        EXPECT_EQ(dump[0], "active 1");
    }
    for (const auto& [subnet, node, slot] : slotKeys) EXPECT_FALSE(sim_control::DumpDevice(subnet, node, slot, -1).empty());

    // The program's start-up: a record per slot, and per lift of the console file and of the
    // dispatch server, with nothing put before the user.
    TestLogs logs;
    RecordingMessageBoxes boxes;
    CDeviceRegistry registry;
    registry.Init();
    EXPECT_TRUE(registry.m_bConsoleLoaded && registry.m_bServerLoaded && registry.m_bNetLoaded);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    EXPECT_TRUE(logs.ErrorLines().empty()) << logs.ErrorLines().front();
    const std::string count = "Загружено узловых устройство из сетевой структуры 12, загружено устройств из стуктуры Halvex " +
                              std::to_string(liftKeys.size()) + ", загружено устройство из структуры Dravel " +
                              std::to_string(liftKeys.size()) + ".";
    EXPECT_EQ(logs.EventLines().back(), count);
    std::set<SlotKey> hubs;
    for (const auto& [id, d] : registry.m_hubs) {
        const HubAddress& a = static_cast<const HubDevice*>(d)->m_info.m_hubAddress;
        hubs.insert({a.SubNet, a.UM, a.Slot});
    }
    EXPECT_EQ(hubs, slotKeys);
    std::map<DeviceSource, std::set<LiftKey>> lifts;
    for (const auto& [id, d] : registry.m_lifts) {
        const LiftAddress& a = static_cast<const LiftDevice*>(d)->m_info.m_liftAddress;
        lifts[d->m_nSource].insert({a.SubNet, a.UM, a.Slot, a.Addr});
    }
    EXPECT_EQ(lifts[DeviceSource::Structure], liftKeys);
    EXPECT_EQ(lifts[DeviceSource::DispatchServer], liftKeys);
}

class DemoProbes : public DemoComplexTest {
protected:
    void SetUp() override
    {
        DemoComplexTest::SetUp();
        if (HasFatalFailure()) return;
        CPage::s_hOffGGS.Set();
        pult.SetRoutes(&loaders.Routes());
        ASSERT_TRUE(pult.Connect());
        ProbeAll();
    }
    void TearDown() override
    {
        pult.Disconnect();
        CPage::s_hOffGGS.Set();
    }
    // The records of a run on the network structure (the console's lift units and the node
    // devices), probed all at once, as the initialisation step would start them.
    void ProbeAll()
    {
        registry.Init();
        registry.m_nSource = DeviceSource::Structure;
        for (const auto& [id, d] : registry.m_lifts) {
            if (d->m_nSource != DeviceSource::Structure) continue;
            auto* lift = static_cast<LiftDevice*>(d);
            const LiftAddress& a = lift->m_info.m_liftAddress;
            lifts[{a.SubNet, a.UM, a.Slot, a.Addr}] = lift;
            loaders.ForLift(*lift).StartInit();
        }
        for (const auto& [id, d] : registry.m_hubs) {
            auto* hub = static_cast<HubDevice*>(d);
            const HubAddress& a = hub->m_info.m_hubAddress;
            hubs[{a.SubNet, a.UM, a.Slot}] = hub;
            loaders.ForHub(*hub).StartInit();
        }
        ASSERT_EQ(lifts.size(), liftKeys.size());
        ASSERT_EQ(hubs.size(), slotKeys.size());
        // Each leaves the initialisation as the step's collect part would see it.
        auto collect = [](UpdatableDevice& d, CPage& page0) {
            ASSERT_TRUE(WaitIdle(page0, 60000));
            d.m_nState = d.m_info.m_bFailed ? DeviceState::Failed : DeviceState::Initialised;
        };
        for (auto& [key, d] : lifts) collect(*d, d->m_pLoader.load()->m_pages[0]);
        for (auto& [key, d] : hubs) collect(*d, d->m_pLoader.load()->m_pages[0]);
    }
    static std::string Name(const LiftKey& k)
    {
        return std::to_string(std::get<0>(k)) + ":" + std::to_string(std::get<1>(k)) + ":" +
               std::to_string(std::get<2>(k)) + ":" + std::to_string(std::get<3>(k));
    }
    static std::string Name(const SlotKey& k)
    {
        return std::to_string(std::get<0>(k)) + ":" + std::to_string(std::get<1>(k)) + ":" + std::to_string(std::get<2>(k));
    }
    static IapTiming Timing()
    {
        // The scenario's latencies at real size, waits scaled down for the one silent device.
        IapTiming t = FastTiming();
        t.nProbeWaitMs = 700;
        t.nRequestWaitMs = 2000;
        t.nPagesReadyWaitMs = 2000;
        return t;
    }

    TestLogs logs;
    RecordingTaskWindow window;
    RecordingMessageBoxes boxes;
    RuntimeDirHere runtimeDir;
    CDeviceRegistry registry;
    CFlashLoaderPult pult;
    CDeviceLoaders loaders{registry, pult, Timing()};
    std::map<LiftKey, LiftDevice*> lifts;
    std::map<SlotKey, HubDevice*> hubs;
};

TEST_F(DemoProbes, EveryDeviceAnswersItsProbeAsTheScenarioSays)
{
    for (const auto& [key, d] : lifts) {
        SCOPED_TRACE(Name(key));
        const auto slot = kSlotFamilies.find({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
        ASSERT_NE(slot, kSlotFamilies.end()) << "a lift unit behind a slot without its family";
        if (key == kSilentLift) {
            EXPECT_TRUE(d->m_info.m_bFailed);
            EXPECT_EQ(sim_control::Probes(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key)),
                      Timing().nProbeAttempts);
            continue;
        }
        const LiftFamily& f = kFamilies.at(slot->second);
        EXPECT_FALSE(d->m_info.m_bFailed);
        EXPECT_EQ(d->m_info.m_nAnswerFormat, f.format);
        EXPECT_EQ(d->m_info.m_nClass, f.cls);
        EXPECT_EQ(d->m_info.m_nPlatform, f.platform);
        EXPECT_EQ(d->m_info.m_nType, f.type);
    }
    EXPECT_EQ(hubs.size(), kHubs.size());
    for (const auto& [key, d] : hubs) {
        SCOPED_TRACE(Name(key));
        ASSERT_TRUE(kHubs.count(key)) << "a node device without its row";
        const HubCase& c = kHubs.at(key);
        EXPECT_FALSE(d->m_info.m_bFailed);
        EXPECT_EQ(d->m_nKind, c.kind);
        EXPECT_EQ(d->m_info.m_nClass, c.cls);
        EXPECT_EQ(d->m_info.m_nType, c.type);
        EXPECT_EQ(d->m_info.m_nPlatform, c.platform);
    }
    const auto counters = sim_control::Counters();
    for (const char* bad : {"bad-header", "bad-kind", "bad-length", "bad-symbol", "bad-source", "bad-subnet"})
        EXPECT_EQ(counters.at(bad), 0) << bad;
}

TEST_F(DemoProbes, CatalogueOffersNewerFirmwareForEveryDeviceMeantToHaveOne)
{
    // The catalogue from the server that the run folder's settings name, as the window fetches it.
    ASSERT_EQ(CatalogueUrl(), complex.Env("KAVREX_DEMO_FIRMWARE") + "/upload/firmware/firmware.xml");
    ASSERT_EQ(CFirmwareCatalog::Download(CatalogueUrl(), "firmware.xml", ""), 0);
    CFirmwareCatalog catalog(&logs.bad);
    catalog.LoadXml("firmware.xml");
    ASSERT_FALSE(catalog.m_entries.empty());
    EXPECT_TRUE(logs.ErrorLines().empty()) << logs.ErrorLines().front();

    std::vector<std::unique_ptr<FirmwareSelection>> selections;
    std::set<FirmwareEntry*> chosen;
    auto check = [&](FirmwareSelection* s, const Images& expected) {
        selections.emplace_back(s);
        EXPECT_EQ(ImagesOf(s), expected);
        for (size_t p = 0; s && p < s->size(); ++p)
            if ((*s)[p]) chosen.insert((*s)[p]);
    };
    for (const auto& [key, d] : lifts) {
        SCOPED_TRACE(Name(key));
        const char family = kSlotFamilies.at({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
        const bool none = key == kSilentLift || key == kUpToDateLift;
        check(catalog.SelectFirmware(d), none ? Images{} : kFamilies.at(family).images);
    }
    for (const auto& [key, d] : hubs) {
        SCOPED_TRACE(Name(key));
        const auto& [subnet, node, slot] = key;
        FirmwareSelection* s = d->m_nKind == DeviceKind::Monoblock
                                   ? catalog.SelectFirmwarePair(hubs.at({subnet, node, 6}), d)
                                   : catalog.SelectFirmware(d);
        check(s, kHubs.at(key).images);
    }

    // Every chosen image comes from the server whole, as its catalogue entry says.
    CFirmwareCache cache(catalog);
    for (FirmwareEntry* e : chosen) {
        SCOPED_TRACE(e->m_strUrl);
        ASSERT_TRUE(cache.EnsureFirmwareFile(e, ""));
        EXPECT_EQ(CFileHash().GetHashString(e->m_strLocalPath, false), e->m_strHash);
        EXPECT_EQ(static_cast<int>(ReadFile(e->m_strLocalPath).size()), e->m_nSize);
    }
    const std::string requests = ReadFile(complex.StateDir() + "/requests.log");
    EXPECT_NE(requests.find("GET\t/upload/firmware/firmware.xml"), std::string::npos);
    for (FirmwareEntry* e : chosen) EXPECT_NE(requests.find("GET\t/upload/firmware/" + FileOf(e)), std::string::npos);
}

// How the complex ends: with its command, by Ctrl-C (the whole foreground group), by a signal
// to the script alone, by a hang-up, or because its start fails.
struct EndCase {
    const char* name;
    int signal;        // 0: the command ends by itself
    bool group;        // to the whole process group, as a terminal does
    bool breakStart;   // a scenario that zelt-sim refuses
    int status;        // the script's exit status
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class DemoComplexEnds : public testing::TestWithParam<EndCase> {};

TEST_P(DemoComplexEnds, LeavesNoProcess)
{
    const EndCase c = GetParam();
    DemoComplex::Options o;
    if (c.breakStart) {
        WriteFile("broken.scenario", "zelt-scenario 1\nlift 1 1 1 1\n");
        o.scenario = "broken.scenario";
    }
    if (c.signal == 0 && !c.breakStart) o.command = {"/bin/sh", "-c", "sleep 0.5; exit 3"};
    DemoComplex complex(o);
    if (c.signal) {
        ASSERT_TRUE(complex.Ready());
        complex.Signal(c.signal, c.group);
    }
    ASSERT_EQ(complex.WaitExit(30000), c.status);
    const auto processes = complex.Processes();
    EXPECT_EQ(processes.count("dbus-daemon"), 1u);
    EXPECT_EQ(processes.count("zelt-sim"), 1u);
    EXPECT_EQ(processes.count("command"), c.breakStart ? 0u : 1u);
    if (!c.breakStart) {
        EXPECT_EQ(processes.size(), 4u);
    }
    for (const auto& [name, pid] : processes) EXPECT_FALSE(ProcessExists(pid)) << name << " " << pid;
    if (c.signal) {
        EXPECT_FALSE(ProcessExists(std::stoi(complex.Env("COMMAND_PID"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, DemoComplexEnds,
                         testing::Values(EndCase{"CommandEnds", 0, false, false, 3},
                                         EndCase{"CtrlC", SIGINT, true, false, 130},
                                         EndCase{"Terminated", SIGTERM, false, false, 143},
                                         EndCase{"HangUp", SIGHUP, true, false, 129},
                                         EndCase{"StartFails", 0, false, true, 1}),
                         [](const testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });
}  // namespace
