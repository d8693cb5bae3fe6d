// The node-device loader against the in-process fake network: identification by command 8,
// the second processor's version by command 42, readiness by command 24, and the page
// commands through the slot.
#include "PageFixture.h"
#include "Slot.h"
#include "TypeNames.h"

namespace {
const HubAddress kHub(3, 6, 2);

class HubLoaderTest : public PageTest {
protected:
    bool Init(Hub& h)
    {
        h.loader->StartInit();
        EXPECT_TRUE(WaitIdle(h.Page(0)));
        return !h.Info().m_bFailed;
    }
    bool Run(Hub& h, int page)
    {
        EXPECT_TRUE(WaitIdle(h.Page(page)));
        return !h.Info().m_bFailed;
    }
    std::vector<int> Commands(const Hub& h)
    {
        return net.With([&] { return h.device->commands; });
    }
};

struct HubCase {
    const char* name;
    int t, x, slot;
    DeviceKind kind;
    int cls, type, platform;
    bool secondCpu;
};
void PrintTo(const HubCase& c, std::ostream* os) { *os << c.name; }


class HubIdentification : public HubLoaderTest, public testing::WithParamInterface<HubCase> {};

TEST_P(HubIdentification, ByTypeRow)
{
    const HubCase c = GetParam();
    Hub h = MakeHub(HubAddress(3, 6, c.slot));
    net.With([&] {
        h.device->hubType = c.t;
        h.device->pages[1].image.version[1] = c.x;
        h.device->pages[1].image.version[2] = 9;
        h.device->secondVersion = 0x0705;
        return 0;
    });
    // What an unlisted type leaves as it was.
    h.Info().m_nClass = 99;
    h.Info().m_nType = 98;
    h.Info().m_nPlatform = 97;
    ASSERT_TRUE(Init(h)) << window.LastText(2);
    net.Drain();
    const LiftUpdateInfo& info = h.Info();
    EXPECT_EQ(h.record->m_nKind, c.kind);
    EXPECT_EQ(info.m_nClass, c.cls);
    EXPECT_EQ(info.m_nType, c.type);
    EXPECT_EQ(info.m_nPlatform, c.platform);
    EXPECT_EQ(info.m_nAnswerFormat, 3);
    EXPECT_EQ(info.GetVersion().ToString(), "0.0." + std::to_string(c.x) + ".9");
    EXPECT_EQ(info.GetCpuVersion(1).m_version.ToString(), "0." + std::to_string(c.x) + ".9");
    EXPECT_EQ(info.GetTitle(), " " + GetSlotTypeName(c.t) + " V " + std::to_string(c.x * 100 + 9));
    EXPECT_EQ(window.LastText(0), h.record->GetTypeName());
    const auto cmds = Commands(h);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 42), c.secondCpu ? 1 : 0);
    EXPECT_EQ(info.GetCpuVersion(2).m_nFlag, c.secondCpu ? 1 : 0);
    if (c.secondCpu) {
        EXPECT_EQ(info.GetCpuVersion(2).m_version.ToString(), "0.5.7");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, HubIdentification,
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

TEST_F(HubLoaderTest, SecondProcessorAnswerEndsTheProbe)
{
    Hub h = MakeHub(kHub);
    net.With([&] {
        h.device->noStatus = true;  // only the identification and the command-10 answer wake page 0
        h.device->secondVersion = 0x0102;
        return 0;
    });
    ASSERT_TRUE(Init(h));
    // Set before the wake-up: nothing more to wait for.
    EXPECT_EQ(h.Info().GetCpuVersion(2).m_nFlag, 1);
    EXPECT_EQ(h.Info().GetCpuVersion(2).m_version.ToString(), "0.2.1");
    EXPECT_EQ(Commands(h), (std::vector<int>{40, 56, 42}));
}

// The status ahead of the identification in one frame: the probe ends once both are handled
// and the second processor's version that the identification asked for is in.
TEST_F(HubLoaderTest, StatusAheadOfTheIdentificationEndsTheProbeWithTheIdentity)
{
    Hub h = MakeHub(kHub);
    net.With([&] {
        h.device->reverse = true;
        h.device->hubType = 37;
        h.device->pages[1].image.version[1] = 4;
        h.device->latencyMs = 20;
        return 0;
    });
    ASSERT_TRUE(Init(h));
    EXPECT_TRUE(h.loader->GetSlot()->m_bReady);
    EXPECT_EQ(h.record->m_nKind, DeviceKind::Dvn);
    EXPECT_EQ(h.Info().m_nPlatform, 2);
    EXPECT_EQ(h.Info().GetVersion().ToString(), "0.0.4.7");
    EXPECT_EQ(h.Info().GetCpuVersion(2).m_nFlag, 1);
    EXPECT_EQ(Commands(h), (std::vector<int>{40, 56, 42}));
}

TEST_F(HubLoaderTest, SilentDeviceFailsTheProbeAfterFiveAttempts)
{
    Hub quiet = MakeHub(HubAddress(3, 7, 1));
    net.With([&] { return quiet.device->silent = true, 0; });
    EXPECT_FALSE(Init(quiet));
    EXPECT_EQ(Commands(quiet), (std::vector<int>{40, 56, 40, 56, 40, 56, 40, 56, 40, 56}));
    EXPECT_EQ(window.LastText(2), "Устройство не отвечает");
}

class HubStatusProbe : public HubLoaderTest {
protected:
    // A node device that answers nothing by itself; the test hands the loader its packets,
    // each in a frame of its own.
    void Deliver(Hub& h, int cmd, std::vector<uint8_t> data)
    {
        CMes m;
        m.MakeCommand(255, 15, 6, 2, cmd, data.data(), static_cast<int>(data.size()));
        m.Decode();
        h.loader->m_mesQueue.Push(m);
        h.loader->OnReceive();
        h.loader->OnFrameEnd();
    }
    void StartProbe(Hub& h)
    {
        net.With([&] { return h.device->silent = true, 0; });
        h.loader->StartInit();
        ASSERT_TRUE(Eventually([&] { return !Commands(h).empty(); }));
    }
};

// The identification asks for the second processor; a status of 9 symbols then clears the
// ready flag and answers the probe, which ends as soon as the version is in, or after one
// probe wait without it.
TEST_F(HubStatusProbe, ShortStatusClearsTheReadyFlagAndEndsTheProbe)
{
    IapTiming t = FastTiming();
    t.nProbeWaitMs = 5000;  // everything below comes within the first attempt
    Hub h = MakeHub(kHub, t);
    h.loader->GetSlot()->m_bReady = true;
    StartProbe(h);
    Deliver(h, 8, {0, 0, 37, 4, 1, 0, 0});  // a ДВН of platform 2: its second processor is asked for
    Deliver(h, 24, {0, 0, 0});              // 9 symbols
    EXPECT_FALSE(h.loader->GetSlot()->m_bReady);
    EXPECT_NE(h.Page(0).m_dwThreadId, 0u) << "the second processor's version is still asked for";
    const uint64_t answered = TickMs();
    Deliver(h, 10, {10, 0, 0x08, 0x04});
    ASSERT_TRUE(WaitIdle(h.Page(0)));
    EXPECT_LT(TickMs() - answered, static_cast<uint64_t>(t.nProbeWaitMs)) << "ends on the version's answer";
    EXPECT_EQ(h.Info().m_bFailed, 0);
    EXPECT_EQ(h.Info().GetCpuVersion(2).m_version.ToString(), "0.18.0");
    EXPECT_EQ(Commands(h), (std::vector<int>{40, 56, 42})) << "answered in the first attempt";

    IapTiming shortWait = FastTiming();
    shortWait.nProbeWaitMs = 300;
    Hub unanswered = MakeHub(HubAddress(3, 6, 3), shortWait);
    net.With([&] { return unanswered.device->silent = true, 0; });
    unanswered.loader->StartInit();
    ASSERT_TRUE(Eventually([&] { return net.With([&] { return !unanswered.device->commands.empty(); }); }));
    auto deliver = [&](int cmd, std::vector<uint8_t> data) {
        CMes m;
        m.MakeCommand(255, 15, 6, 3, cmd, data.data(), static_cast<int>(data.size()));
        m.Decode();
        unanswered.loader->m_mesQueue.Push(m);
        unanswered.loader->OnReceive();
        unanswered.loader->OnFrameEnd();
    };
    deliver(8, {0, 0, 37, 4, 1, 0, 0});
    deliver(24, {0, 0, 0});
    ASSERT_TRUE(WaitIdle(unanswered.Page(0), 5000));
    EXPECT_EQ(unanswered.Info().m_bFailed, 0) << "the status answered the probe";
    EXPECT_EQ(net.With([&] { return unanswered.device->commands; }), (std::vector<int>{40, 56, 42}));
}

// A status without any identification ends the probe after at most one probe wait for it, and
// at once when the identification comes within that wait.
TEST_F(HubStatusProbe, StatusAloneWaitsOneProbeWaitForTheIdentification)
{
    IapTiming t = FastTiming();
    t.nProbeWaitMs = 400;
    Hub h = MakeHub(kHub, t);
    StartProbe(h);
    Deliver(h, 24, {0, 0, 0});
    ASSERT_TRUE(WaitIdle(h.Page(0), 5000));
    EXPECT_EQ(h.Info().m_bFailed, 0) << window.LastText(2);
    EXPECT_EQ(Commands(h), (std::vector<int>{40, 56})) << "one attempt";

    h.Info().m_nClass = 0;
    StartProbe(h);
    Deliver(h, 24, {0, 0, 0, 1});
    EXPECT_NE(h.Page(0).m_dwThreadId, 0u) << "waits for the identification";
    Deliver(h, 8, {0, 0, 0, 4, 1, 0, 0});  // a ФРМ: nothing more is asked for
    ASSERT_TRUE(WaitIdle(h.Page(0), 5000));
    EXPECT_EQ(h.Info().m_bFailed, 0);
    EXPECT_EQ(h.Info().m_nClass, 1) << "the identification is in before the probe ends";
}

TEST_F(HubLoaderTest, FullUpdateAndReidentification)
{
    Hub h = MakeHub(kHub);
    net.With([&] {
        h.device->hubType = 37;
        h.device->pages[1].image.version[1] = 1;
        h.device->pageCount = 3;
        h.device->loadedImage = {0, {0, 8, 2}};
        return 0;
    });
    ASSERT_TRUE(Init(h));
    h.loader->StartRefresh();
    ASSERT_TRUE(Run(h, 0)) << window.LastText(2);
    EXPECT_EQ(h.Info().m_nPageCount, 3);
    EXPECT_EQ(h.Info().GetPage(1).m_strName, "OLD");

    h.loader->StartErase(2);
    ASSERT_TRUE(Run(h, 2)) << window.LastText(2);
    EXPECT_TRUE(Contains(logs.EventLines(), "3:6:2 - очистка страницы 2 НАЧАЛО"));
    h.Info().m_pLoadEntry = MakeImage("hub.bin", 2048);
    h.Info().m_nTargetPage = 2;
    h.loader->StartLoad();
    ASSERT_TRUE(Run(h, 2)) << window.LastText(2);
    EXPECT_EQ(net.With([&] { return h.device->pages[2].data; }), FileBytes("hub.bin"));

    const size_t before = Commands(h).size();
    h.Page(2).StartActivate();
    EXPECT_TRUE(boxes.Texts().empty()) << "no NVRAM question for node devices";
    ASSERT_TRUE(Run(h, 2)) << window.LastText(2);
    net.Drain();
    EXPECT_EQ(net.With([&] { return h.device->activePage; }), 2);
    // The re-identification is command 40 alone, answered by the identification of the new image.
    const auto cmds = Commands(h);
    EXPECT_EQ(cmds.back(), 40);
    EXPECT_EQ(std::count(cmds.begin() + static_cast<long>(before), cmds.end(), 56), 0);
    EXPECT_EQ(h.Info().GetVersion().ToString(), "0.0.8.2");
    EXPECT_EQ(net.Violations(), 0);
}

TEST_F(HubLoaderTest, PagesReadyOnlyForAnAskedModuleParameterAnswer)
{
    Hub h = MakeHub(kHub);
    ASSERT_TRUE(Init(h));
    // An unasked answer reaches an idle page: it updates the table, not the event.
    CMes late;
    // Port 1, kind 1, page 0, then the bytes 3, 2, 7, 1 packed.
    const uint8_t a[] = {1, 1, 0, 0, 0, 3, 0x08, 0x30, 0x01, 1, 0, 0, 0};
    late.MakeCommand(255, 15, 6, 2, 14, a, sizeof a);
    late.Decode();
    h.loader->m_mesQueue.Push(late);
    h.loader->OnReceive();
    h.loader->OnFrameEnd();
    EXPECT_FALSE(h.loader->m_hPagesReady.IsSet());
    EXPECT_EQ(h.Info().m_nPageCount, 7);
    // Asked for, the same answer lets ReadPages go on at once.
    const uint64_t start = TickMs();
    h.loader->StartRefresh();
    ASSERT_TRUE(Run(h, 0)) << window.LastText(2);
    EXPECT_LT(TickMs() - start, static_cast<uint64_t>(FastTiming().nPagesReadyWaitMs));
}

TEST_F(HubLoaderTest, LockNameEndsWithAnUnderscore)
{
    Hub h = MakeHub(kHub);
    EXPECT_EQ(h.Page(4).GetLockName(), "{8497D228-56ED-4e2d-9568-C91A2E3D2589_3_6_2_4_}");
}

// Only an initialisation renews the chain, and only a moved device gets a new one.
TEST_F(HubLoaderTest, ChainIsBuiltOnlyByInit)
{
    Hub h = MakeHub(kHub);
    CSlot* first = h.loader->GetSlot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.loader->m_chainAddress.UM, 6);
    const size_t chains = net.LoaderChainCount();
    ASSERT_TRUE(Init(h));
    h.loader->StartRefresh();
    EXPECT_EQ(h.loader->GetSlot(), first);
    ASSERT_TRUE(Run(h, 0));
    ASSERT_TRUE(Init(h));
    EXPECT_EQ(h.loader->GetSlot(), first);
    EXPECT_EQ(net.LoaderChainCount(), chains);

    const HubAddress moved(3, 7, 4);
    net.AddHub(moved);
    h.Info().m_hubAddress = moved;
    ASSERT_TRUE(Init(h)) << window.LastText(2);
    EXPECT_NE(h.loader->GetSlot(), first);
    EXPECT_EQ(h.loader->m_chainAddress.UM, 7);
    EXPECT_EQ(h.loader->m_chainAddress.Slot, 4);
    EXPECT_EQ(net.LoaderChainCount(), chains + 1);
}

// The ready flag of the last status does not end the next probe: a device that has gone
// silent fails its re-initialisation.
TEST_F(HubLoaderTest, ReinitOfASilentDeviceFailsOnTheSameChain)
{
    Hub h = MakeHub(kHub);
    ASSERT_TRUE(Init(h));
    ASSERT_TRUE(h.loader->GetSlot()->m_bReady);
    net.With([&] { return h.device->silent = true, 0; });
    EXPECT_FALSE(Init(h));
    EXPECT_EQ(window.LastText(2), "Устройство не отвечает");
}
}  // namespace
