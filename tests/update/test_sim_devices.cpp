// The device loaders on the real transport, routed through the device registry, against the
// simulated lift units and node devices of zelt-sim on the test's private bus. What a device
// holds is checked in the simulator's own dump.
#include "DeviceLoaders.h"
#include "DeviceRegistry.h"
#include "FirmwareEntry.h"
#include "FlashLoaderPult.h"
#include "HubDevice.h"
#include "HubLoader.h"
#include "LiftDevice.h"
#include "LiftLoader.h"
#include "../device_access/LiftLoaderCases.h"
#include "NamedLock.h"
#include "PageSupport.h"
#include "SimHarness.h"
#include "Slot.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

namespace {
// Scenario text for the simulator: one subnet and node device 1:3:2, after which LoadLift appends
// the lift unit and its statements.
const char* const kNetwork =
    "zelt-scenario 1\n"
    "default-subnet 1\n"
    "subnet 1 Первая\n"
    "hub 1 3 2\n";

class SimDevices : public testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty error from the simulator member ends the test before anything is connected.
        ASSERT_EQ(sim.Error(), "");
        // The page flag is set here and again in TearDown, so each test starts and ends with it in
        // the same state.
        CPage::s_hOffGGS.Set();
        // Routes look up devices under the registry's current source, so only devices created with
        // Structure receive packets here.
        registry.m_nSource = DeviceSource::Structure;
        // Routes are given before Connect, so frames received from the start have a path to the
        // loaders.
        pult.SetRoutes(&loaders.Routes());
        ASSERT_TRUE(pult.Connect());
    }
    void TearDown() override
    {
        // Nothing is delivered into a loader that goes.
        pult.Disconnect();
        CPage::s_hOffGGS.Set();
    }
    // The network with one lift unit 1:3:2:5 or a node device 1:3:slot, then `more` statements.
    void LoadLift(const std::string& more) { ASSERT_EQ(sim.Load(std::string(kNetwork) + "lift 1 3 2 5\n" + more), ""); }
    void LoadHub(int slot, const std::string& more)
    {
        // Unlike kNetwork, the node device goes into the given slot, and the device statements in
        // `more` follow it.
        std::string s = "zelt-scenario 1\ndefault-subnet 1\nsubnet 1\nhub 1 3 " + std::to_string(slot) + "\n" + more;
        ASSERT_EQ(sim.Load(s), "");
    }
    LiftDevice& Lift()
    {
        // The device is put in the registry before its loader is built, and ForLift then publishes
        // the loader through m_pLoader, the order LoaderIsPublishedOnceBuiltAndKept checks.
        auto* d = Device::Create<LiftDevice>();
        d->m_info.m_liftAddress = LiftAddress(1, 3, 2, 5);
        d->m_nSource = DeviceSource::Structure;
        registry.m_lifts[d->m_nId] = d;
        loaders.ForLift(*d);
        return *d;
    }
    HubDevice& Hub(int slot)
    {
        auto* d = Device::Create<HubDevice>();
        d->m_info.m_hubAddress = HubAddress(1, 3, slot);
        d->m_nSource = DeviceSource::Structure;
        registry.m_hubs[d->m_nId] = d;
        loaders.ForHub(*d);
        return *d;
    }
    // Runs a page command; true when it did not fail.
    template <class Start>
    bool Run(UpdatableDevice& d, CPage& page, Start start)
    {
        // The failed flag is cleared first, so a failure left by an earlier command does not count
        // against this one.
        d.m_info.m_bFailed = 0;
        start();
        // A wait that does not end idle is recorded as a test failure, while the return value
        // still reports the device's failed flag.
        EXPECT_TRUE(WaitIdle(page));
        return !d.m_info.m_bFailed;
    }
    // Init is started on the loader but waited for on page 0.
    bool Init(LiftDevice& d) { return Run(d, d.m_pLoader.load()->m_pages[0], [&] { d.m_pLoader.load()->StartInit(); }); }
    bool Init(HubDevice& d) { return Run(d, d.m_pLoader.load()->m_pages[0], [&] { d.m_pLoader.load()->StartInit(); }); }
    bool Erase(CPageLoader& l, UpdatableDevice& d, int page)
    {
        return Run(d, l.m_pages[page], [&] { l.StartErase(page); });
    }
    FirmwareEntry* Image(const std::string& path, int n)
    {
        std::string bytes(static_cast<size_t>(n), '\0');
        // Bytes follow (i*13+5) mod 256, for example 5, 18, 31, so a shifted or dropped fragment
        // shows in the page comparison. The entry stays owned by entries for the rest of the test.
        for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i * 13 + 5) & 0xFF);
        WriteFile(path, bytes);
        entries.push_back(std::make_unique<FirmwareEntry>());
        entries.back()->m_strLocalPath = path;
        entries.back()->m_nSize = n;
        return entries.back().get();
    }
    int Requests(int addr, int slot = 2)
    {
        return sim.DeviceCounters(1, 3, slot, addr).iapRequests;
    }

    // Members are destroyed in reverse order: loaders, which join their page threads, go before
    // the pult and registry declared above them, and the simulator outlives all three.
    TestLogs logs;
    RecordingMessageBoxes boxes;
    RecordingTaskWindow window;
    RuntimeDirHere runtimeDir;
    zelt::SimProcess sim;
    CDeviceRegistry registry;
    CFlashLoaderPult pult;
    CDeviceLoaders loaders{registry, pult, BusTiming()};
    std::vector<std::unique_ptr<FirmwareEntry>> entries;
};

// ForLift builds the loader and its slot chain before storing it in m_pLoader, so a route lookup
// finds either nothing or a ready loader. A second call returns the same loader.
TEST_F(SimDevices, LoaderIsPublishedOnceBuiltAndKept)
{
    LoadLift("");
    auto* d = Device::Create<LiftDevice>();
    d->m_info.m_liftAddress = LiftAddress(1, 3, 2, 5);
    d->m_nSource = DeviceSource::Structure;
    registry.m_lifts[d->m_nId] = d;
    EXPECT_EQ(d->m_pLoader.load(), nullptr);
    EXPECT_EQ(loaders.Routes().LiftLoader(1, 3, 2, 5), nullptr);
    CLiftLoader& l = loaders.ForLift(*d);
    EXPECT_EQ(d->m_pLoader.load(), &l);
    EXPECT_NE(l.GetSlot(), nullptr) << "the chain is there before the loader is published";
    EXPECT_EQ(&loaders.ForLift(*d), &l);
    EXPECT_EQ(loaders.Routes().LiftLoader(1, 3, 2, 5), &l);
}

// One expected identification: scenario statements, answer format, version, class, platform and
// the end of the title.
struct LiftCase {
    const char* name;
    const char* statements;
    int format;
    const char* version;
    int cls, platform;
    const char* titleEnd;
};
void PrintTo(const LiftCase& c, std::ostream* os) { *os << c.name; }


class SimLiftIdentification : public SimDevices, public testing::WithParamInterface<LiftCase> {};

TEST_P(SimLiftIdentification, ProbeIdentifiesTheUnit)
{
    const LiftCase c = GetParam();
    LoadLift(c.statements);
    LiftDevice& d = Lift();
    ASSERT_TRUE(Init(d)) << window.LastText(2);
    EXPECT_EQ(d.m_info.m_nAnswerFormat, c.format);
    EXPECT_EQ(d.m_info.GetVersion().ToString(), c.version);
    EXPECT_EQ(d.m_info.m_nClass, c.cls);
    EXPECT_EQ(d.m_info.m_nPlatform, c.platform);
    const std::string title = d.m_info.GetTitle();
    // Only the title's last characters are compared. With an empty titleEnd, as in StatusFirst,
    // any title passes.
    EXPECT_EQ(title.substr(title.size() - std::string(c.titleEnd).size()), c.titleEnd) << title;
    const auto counters = sim.Counters();
    // The simulator counts malformed frames it received, and any nonzero count means a frame with
    // a bad symbol, length or source reached it.
    EXPECT_EQ(counters.at("bad-symbol") + counters.at("bad-length") + counters.at("bad-source"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SimLiftIdentification,
    testing::Values(
        // Parameter 0 is 0x0315: 2.1 and build 3.
        LiftCase{"Short", "device format=1\n", 1, "2.1.3", 12, 1, " v2.1.3"},
        LiftCase{"ShortNvram", "device format=1 nvram=0x55\n", 1, "2.1.3", 12, 1, " v2.1.3 User NVRAM"},
        // A parameter value with a high byte of 0x80 ends in a symbol with bit 5: closed by a 0.
        LiftCase{"ShortHighWord", "device format=1\npage 1 word=0x8215\n", 1, "2.1.130", 12, 1, " v2.1.130"},
        // Without that 0 the answer reads as unfinished: no version word, no class.
        LiftCase{"ShortHighWordNoClose", "device format=1 no-close=1\npage 1 word=0x8215\n", 1, "0.0.0", 0, 0, " v0.0.0"},
        LiftCase{"Extended", "device format=2 devtype=14\npage 1 version=3.1.3\n", 2, "3.1.3", 13, 1, " v2.1.3"},
        LiftCase{"PerProcessor", "device format=3 class=20 platform3=2\n", 3, "2.1.3", 20, 2, " v2.1.3"},
        // Every answer in a frame of its own, late; or the status ahead of the parameters.
        LiftCase{"SplitFrames", "device split=1 latency=5\n", 2, "2.1.3", 12, 1, " v2.1.3"},
        // The title is made when the status comes, before the version word (not checked here).
        LiftCase{"StatusFirst", "device status-first=1\n", 2, "2.1.3", 12, 1, ""}),
    [](const testing::TestParamInfo<LiftCase>& i) { return std::string(i.param.name); });

TEST_F(SimDevices, PerProcessorRecordsFillTheirSlots)
{
    // Each cpu statement reads as processor, flag, then a three-part version. For example,
    // cpu=1.2.4.5.6 fills slot 1 with flag 2 and version 4.5.6.
    LoadLift("device format=3 cpu=1.2.4.5.6 cpu=3.1.7.8.200\n");
    LiftDevice& d = Lift();
    ASSERT_TRUE(Init(d)) << window.LastText(2);
    EXPECT_EQ(d.m_info.GetCpuVersion(1).m_nFlag, 2);
    EXPECT_EQ(d.m_info.GetCpuVersion(1).m_version.ToString(), "4.5.6");
    EXPECT_EQ(d.m_info.GetCpuVersion(3).m_nFlag, 1);
    EXPECT_EQ(d.m_info.GetCpuVersion(3).m_version.ToString(), "7.8.200");
    EXPECT_EQ(d.m_info.m_nType, 0x123);
}

// One node device type row: the hubtype sent, its x value and slot, then the expected kind, class,
// type and platform, and whether a second processor answers.
struct HubCase {
    const char* name;
    int type, x, slot;
    DeviceKind kind;
    int cls, type2, platform;
    bool secondCpu;
};
void PrintTo(const HubCase& c, std::ostream* os) { *os << c.name; }


class SimHubIdentification : public SimDevices, public testing::WithParamInterface<HubCase> {};

TEST_P(SimHubIdentification, ByTypeRow)
{
    const HubCase c = GetParam();
    // Every device answers with y=9 and a second processor word 0x0705, which shows as 0.5.7 only
    // when the identification asks for it.
    LoadHub(c.slot, "device hubtype=" + std::to_string(c.type) + " x=" + std::to_string(c.x) + " y=9 second=0x0705\n");
    HubDevice& d = Hub(c.slot);
    // What an unlisted type leaves as it was.
    d.m_info.m_nClass = 99;
    d.m_info.m_nType = 98;
    d.m_info.m_nPlatform = 97;
    ASSERT_TRUE(Init(d)) << window.LastText(2);
    EXPECT_EQ(d.m_nKind, c.kind);
    EXPECT_EQ(d.m_info.m_nClass, c.cls);
    EXPECT_EQ(d.m_info.m_nType, c.type2);
    EXPECT_EQ(d.m_info.m_nPlatform, c.platform);
    // The version is built as 0.0.x.9, so x=4 gives 0.0.4.9.
    EXPECT_EQ(d.m_info.GetVersion().ToString(), "0.0." + std::to_string(c.x) + ".9");
    // The status ends the probe; the second processor's answer may come just after.
    if (c.secondCpu) {
        EXPECT_TRUE(Eventually([&] { return d.m_info.GetCpuVersion(2).m_nFlag == 1; }));
        EXPECT_EQ(d.m_info.GetCpuVersion(2).m_version.ToString(), "0.5.7");
    } else {
        EXPECT_EQ(d.m_info.GetCpuVersion(2).m_nFlag, 0);
    }
    // The status follows the identification in the answer frame: it may land just after the probe ends.
    EXPECT_TRUE(Eventually([&] { return d.m_pLoader.load()->GetSlot()->m_bReady.load(); }));
}

INSTANTIATE_TEST_SUITE_P(Types, SimHubIdentification,
                         testing::Values(HubCase{"FrmX4", 0, 4, 2, DeviceKind::Frm, 1, 1, 1, false},
                                         HubCase{"FrmX7", 7, 7, 2, DeviceKind::Frm, 1, 1, 2, false},
                                         HubCase{"DvnX1", 37, 1, 2, DeviceKind::Dvn, 2, 3, 1, false},
                                         HubCase{"DvnSecondCpu", 41, 0, 2, DeviceKind::Dvn, 2, 2, 2, true},
                                         HubCase{"DvnPlatformKept", 56, 3, 2, DeviceKind::Dvn, 2, 1, 97, false},
                                         HubCase{"MonoblockX6", 50, 6, 2, DeviceKind::Monoblock, 3, 0, 1, false},
                                         HubCase{"MonoblockOtherSlot", 52, 7, 3, DeviceKind::Monoblock, 3, 2, 2, false},
                                         HubCase{"MonoblockSlot7", 57, 4, 7, DeviceKind::Monoblock, 3, 3, 2, true},
                                         HubCase{"MonoblockPlatformKept", 59, 9, 2, DeviceKind::Monoblock, 3, 1, 97, false},
                                         HubCase{"Unlisted", 2, 4, 2, DeviceKind::Frm, 99, 98, 97, false}),
                         [](const testing::TestParamInfo<HubCase>& i) { return std::string(i.param.name); });

// The status ahead of the identification in the answer frame, or every answer in a frame of its own.
TEST_F(SimDevices, HubAnswerOrderAndFramingDoNotMatter)
{
    // Three node devices in slots 2, 3 and 4, each of type 37, each with a different answer order
    // or framing.
    const char* variations[] = {"reverse=1", "split=1", "reverse=1 latency=20"};
    std::string s = "zelt-scenario 1\ndefault-subnet 1\nsubnet 1\n";
    for (int i = 0; i < 3; ++i)
        s += "hub 1 3 " + std::to_string(i + 2) + "\ndevice hubtype=37 x=4 " + variations[i] + "\n";
    ASSERT_EQ(sim.Load(s), "");
    for (int i = 0; i < 3; ++i) {
        HubDevice& d = Hub(i + 2);
        EXPECT_TRUE(Init(d)) << variations[i];
        EXPECT_EQ(d.m_nKind, DeviceKind::Dvn) << variations[i];
        // The identification asked for it: it may land just after the probe ends.
        EXPECT_TRUE(Eventually([&] { return d.m_info.GetCpuVersion(2).m_nFlag == 1; })) << variations[i];
        EXPECT_TRUE(Eventually([&] { return d.m_pLoader.load()->GetSlot()->m_bReady.load(); })) << variations[i];
    }
}

TEST_F(SimDevices, LiftUnitFullUpdateLeavesTheImageActive)
{
    // Every IAP answer without its closing symbol: acknowledgements of fragment 2048 and more end
    // in a symbol with bit 5, which the device closes with a 0.
    LoadLift("device pages=3 no-final=1 loaded-version=4.2.9 loaded-word=0x0416 loaded-name=NEW\n"
             "page 2 state=valid size=96 fill=1 name=TWO\n");
    // Steps run in update order: identify, refresh the page table, erase page 2, load, activate,
    // then identify again to see the new image.
    LiftDevice& d = Lift();
    CLiftLoader& l = *d.m_pLoader.load();
    ASSERT_TRUE(Init(d));
    ASSERT_TRUE(Run(d, l.m_pages[0], [&] { l.StartRefresh(); })) << window.LastText(2);
    EXPECT_EQ(d.m_info.m_nPageCount, 3);
    EXPECT_EQ(d.m_info.GetPage(2).m_strName, "TWO");

    ASSERT_TRUE(Erase(l, d, 2)) << window.LastText(2);
    // After the erase, the dump's fourth line shows page 2 with state 55, size 0 and no name.
    EXPECT_EQ(sim.DumpDevice(1, 3, 2, 5).at(3), "page 2 state 55 size 0 name - hw 1 sw 2 version 0.0.0 word 0x0000");
    // 2080 * 32 = 66560 bytes, enough to reach beyond fragment 2048, where acknowledgements end in
    // a symbol with bit 5.
    const int size = 2080 * 32;  // past fragment 2048
    d.m_info.m_pLoadEntry = Image("image.bin", size);
    // The image and target page are set on the device info before StartLoad, which takes them from
    // there.
    d.m_info.m_nTargetPage = 2;
    ASSERT_TRUE(Run(d, l.m_pages[2], [&] { l.StartLoad(); })) << window.LastText(2);
    const std::string bytes = ReadFile("image.bin");
    EXPECT_EQ(sim.PageData(1, 3, 2, 5, 2), std::vector<uint8_t>(bytes.begin(), bytes.end()));

    ASSERT_TRUE(Run(d, l.m_pages[2], [&] { l.m_pages[2].StartActivate(); })) << window.LastText(2);
    const auto dump = sim.DumpDevice(1, 3, 2, 5);
    EXPECT_EQ(dump.at(0), "active 2");
    EXPECT_EQ(dump.at(3), "page 2 state AA size " + std::to_string(size) + " name NEW hw 1 sw 2 version 4.2.9 word 0x0416");
    EXPECT_EQ(d.m_info.m_nActivePage, 2);
    // A second Init reads the newly active image, giving the scenario's version 4.2.9 and word
    // 0x0416.
    ASSERT_TRUE(Init(d));
    EXPECT_EQ(d.m_info.GetVersion().ToString(), "4.2.9");
    EXPECT_EQ(l.GetVersionWord(), 0x0416);
    // Pages 1 to 8 must all be unlocked once the commands end, so no step left a page held.
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(l.m_pages[i].IsLocked()) << i;
}

TEST_F(SimDevices, NodeDeviceFullUpdateAndReidentification)
{
    LoadHub(2, "device hubtype=37 x=1 pages=3 erase-busy=50 loaded-version=0.8.2\n");
    HubDevice& d = Hub(2);
    CHubLoader& l = *d.m_pLoader.load();
    ASSERT_TRUE(Init(d));
    ASSERT_TRUE(Run(d, l.m_pages[0], [&] { l.StartRefresh(); })) << window.LastText(2);
    ASSERT_TRUE(Erase(l, d, 2)) << window.LastText(2);
    d.m_info.m_pLoadEntry = Image("hub.bin", 2048);
    d.m_info.m_nTargetPage = 2;
    ASSERT_TRUE(Run(d, l.m_pages[2], [&] { l.StartLoad(); })) << window.LastText(2);
    // Commands seen before activation are counted so that only the later ones are checked below.
    const size_t before = sim.DeviceCounters(1, 3, 2, -1).commands.size();
    ASSERT_TRUE(Run(d, l.m_pages[2], [&] { l.m_pages[2].StartActivate(); })) << window.LastText(2);
    const std::string bytes = ReadFile("hub.bin");
    EXPECT_EQ(sim.PageData(1, 3, 2, -1, 2), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(sim.DumpDevice(1, 3, 2, -1).at(0), "active 2");
    // The re-identification is command 40 alone, answered by the identification of the new image.
    ASSERT_TRUE(zelt::WaitFor([&] { return d.m_info.GetVersion().ToString() == "0.0.8.2"; }, 5000))
        << d.m_info.GetVersion().ToString();
    const std::vector<int> cmds = sim.DeviceCounters(1, 3, 2, -1).commands;
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), 40);
    // No command 56 after activation shows the re-identification did not repeat the 40 and 56 pair
    // of the probe.
    EXPECT_EQ(std::count(cmds.begin() + static_cast<long>(before), cmds.end(), 56), 0);
}

TEST_F(SimDevices, SilentDevicesFailTheProbeAfterFiveWaits)
{
    LoadLift("device silent=1\nhub 1 3 7\ndevice silent=1\n");
    LiftDevice& lift = Lift();
    const uint64_t start = TickMs();
    EXPECT_FALSE(Init(lift));
    // Five probe waits set the least time the failed Init can take.
    EXPECT_GE(TickMs() - start, 5u * BusTiming().nProbeWaitMs);
    EXPECT_EQ(window.LastText(2), "Устройство не отвечает");
    // The lift unit saw exactly five probes before the failure was reported.
    EXPECT_EQ(sim.DeviceCounters(1, 3, 2, 5).probes, 5);

    HubDevice& hub = Hub(7);
    EXPECT_FALSE(Init(hub));
    EXPECT_EQ(window.LastText(2), "Устройство не отвечает");
    // The node device probe sends command 40 then 56 in each of its five attempts.
    EXPECT_EQ(sim.DeviceCounters(1, 3, 7, -1).commands, (std::vector<int>{40, 56, 40, 56, 40, 56, 40, 56, 40, 56}));
}

// The cases shared with the fake network's carriage, here over the bus to the simulator.
class SimLift : public SimDevices, public testing::WithParamInterface<LiftLoaderCase> {
protected:
    // Adapter that lets the shared lift loader cases drive unit 1:3:2:5 in the simulator. Faults,
    // request counts, request times and page data all go through the simulator.
    class Carriage : public LiftCarriage {
    public:
        Carriage(LiftDevice& d, zelt::SimProcess& sim) : m_device(d), m_sim(sim) {}
        CLiftLoader& Loader() override { return *m_device.m_pLoader.load(); }
        LiftUpdateInfo& Info() override { return m_device.m_info; }
        IapTiming Timing() const override { return BusTiming(); }
        void SetFault(int request, const std::string& kind, const std::string& value) override
        {
            ASSERT_EQ(m_sim.SetFault(1, 3, 2, 5, request, kind, value), "");
        }
        int Requests() override { return m_sim.DeviceCounters(1, 3, 2, 5).iapRequests; }
        std::vector<int64_t> RequestTimes() override { return m_sim.DeviceCounters(1, 3, 2, 5).requestTimes; }
        std::vector<uint8_t> PageData(int page) override { return m_sim.PageData(1, 3, 2, 5, page); }

    private:
        LiftDevice& m_device;
        zelt::SimProcess& m_sim;
    };
};

TEST_P(SimLift, Runs)
{
    LoadLift("");
    Carriage carriage(Lift(), sim);
    LiftCaseEnv env{carriage, logs, window, boxes};
    // Each shared case runs its steps through the carriage and checks its own results.
    GetParam().run(env);
    const auto counters = sim.Counters();
    EXPECT_EQ(counters.at("bad-symbol") + counters.at("bad-length") + counters.at("bad-source"), 0);
}

INSTANTIATE_TEST_SUITE_P(Shared, SimLift, testing::ValuesIn(kLiftLoaderCases), LiftLoaderCaseName);
}  // namespace
