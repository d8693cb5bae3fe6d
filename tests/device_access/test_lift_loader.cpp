// The lift-unit loader against the in-process fake network: probe and identification, the
// page table, erase, load, activation and re-identification, and the page commands' failures.
#include "Dev.h"
#include "IapStatus.h"
#include "LiftLoaderCases.h"
#include "NamedLock.h"
#include "PageFixture.h"
#include "Slot.h"
#include "Um.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>

namespace {
const LiftAddress kAddr(3, 5, 2, 10);

// Gives each test helpers that start one loader command and block until the page thread running it
// goes idle. Each returns whether m_bFailed stayed clear. The probe and the refresh run on page 0;
// erase, load and activation run on the page they target.
class LiftLoaderTest : public PageTest {
protected:
    // Probes the unit; true when the probe succeeded.
    bool Init(Lift& l)
    {
        // WaitIdle is only asked of page 0, because page 0's thread is the one that carries the
        // probe; m_bFailed is read only after that thread has finished.
        l.loader->StartInit();
        EXPECT_TRUE(WaitIdle(l.Page(0)));
        return !l.Info().m_bFailed;
    }
    bool RunRefresh(Lift& l)
    {
        l.loader->StartRefresh();
        EXPECT_TRUE(WaitIdle(l.Page(0)));
        return !l.Info().m_bFailed;
    }
    bool RunErase(Lift& l, int page)
    {
        // The erase runs on the thread of the page it clears, so the wait is on that page and not
        // on page 0.
        l.loader->StartErase(page);
        EXPECT_TRUE(WaitIdle(l.Page(page)));
        return !l.Info().m_bFailed;
    }
    bool RunLoad(Lift& l, int page, FirmwareEntry* entry)
    {
        // StartLoad takes no arguments: it reads the image and the target page from the shared
        // info, so both must be set before it is called.
        l.Info().m_pLoadEntry = entry;
        l.Info().m_nTargetPage = page;
        l.loader->StartLoad();
        EXPECT_TRUE(WaitIdle(l.Page(page)));
        return !l.Info().m_bFailed;
    }
    bool RunActivate(Lift& l, int page)
    {
        // Activation is started from the page object itself, not through the loader like the other
        // commands.
        l.Page(page).StartActivate();
        EXPECT_TRUE(WaitIdle(l.Page(page)));
        return !l.Info().m_bFailed;
    }
    int Requests(const Lift& l)
    {
        // Every read or write of the fake device's state in these tests goes through net.With.
        return net.With([&] { return l.device->iapRequests; });
    }
};

TEST_F(LiftLoaderTest, ConstructorBuildsTheFirstChain)
{
    // Built from kAddr and checked before any command has run: the device address comes out as 10
    // and the slot number as 2.
    Lift l = MakeLift(kAddr);
    CSlot* slot = l.loader->GetSlot();
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(l.loader->GetDev(), nullptr);
    EXPECT_EQ(l.loader->GetDev()->m_nAddr, 10);
    EXPECT_EQ(slot->m_nNumber, 2);
}

// Every command renews the chain: while the address stays it is the same chain, with what the
// unit reported on it cleared as in a new one, so nothing accumulates command by command.
TEST_F(LiftLoaderTest, CommandsKeepTheChainWhileTheAddressStays)
{
    Lift l = MakeLift(kAddr);
    CSlot* slot = l.loader->GetSlot();
    CDev* dev = l.loader->GetDev();
    // The chain count is taken before any command, so a chain built by a later command would show
    // up as a difference at the end.
    const size_t chains = net.LoaderChainCount();
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunRefresh(l));
    // A 64-byte image is two 32-byte fragments, which is enough to make the load send to the unit.
    ASSERT_TRUE(RunLoad(l, 2, MakeImage("image.bin", 64))) << window.LastText(2);
    ASSERT_TRUE(Init(l));
    EXPECT_EQ(l.loader->GetSlot(), slot);
    EXPECT_EQ(l.loader->GetDev(), dev);
    EXPECT_EQ(net.LoaderChainCount(), chains);
    // The voice link that the slot knows of holds the next command all the same.
    slot->m_bGGS = true;
    // StartRefresh returns while the slot's mark is still set; the page holds the command back
    // until the link has ended.
    l.loader->StartRefresh();
    EXPECT_TRUE(slot->m_bGGS);
    // The mark is cleared before the shared off-link event is set, so the page that wakes finds no
    // link left.
    slot->m_bGGS = false;
    CPage::s_hOffGGS.Set();
    EXPECT_TRUE(WaitIdle(l.Page(0)));
    // The IAP bit of the last status answer does not answer the next probe: a unit that has
    // gone silent fails its re-initialisation.
    net.With([&] { return l.device->silent = true, 0; });
    EXPECT_FALSE(Init(l));
    EXPECT_EQ(window.LastText(2), "Устройство не отвечает");
}

TEST_F(LiftLoaderTest, AddressChangeBuildsANewChainAndKeepsTheOld)
{
    Lift l = MakeLift(kAddr);
    ASSERT_TRUE(Init(l));
    CSlot* oldSlot = l.loader->GetSlot();
    CDev* oldDev = l.loader->GetDev();
    const size_t chains = net.LoaderChainCount();
    // Every part of this address except the first differs from kAddr, so each level of the chain
    // has to be rebuilt.
    const LiftAddress moved(3, 6, 4, 11);
    net.AddLift(moved);
    // Only the info is changed here; the loader picks up the new address at its next command.
    l.Info().m_liftAddress = moved;
    // The new chain takes over the voice link that the old slot knew of.
    oldSlot->m_bGGS = true;
    l.loader->StartInit();
    CSlot* slot = l.loader->GetSlot();
    // The slot is read straight after StartInit returns, before the page thread has finished, so
    // the chain is switched when the command starts.
    EXPECT_NE(slot, oldSlot);
    EXPECT_TRUE(slot->m_bGGS);
    slot->m_bGGS = false;
    CPage::s_hOffGGS.Set();
    ASSERT_TRUE(WaitIdle(l.Page(0)));
    EXPECT_EQ(l.Info().m_bFailed, 0) << window.LastText(2);
    // Exactly one more chain: the old one is still counted after the switch.
    EXPECT_EQ(net.LoaderChainCount(), chains + 1);
    EXPECT_EQ(slot->m_pUm->m_nNumber, 6);
    EXPECT_EQ(slot->m_nNumber, 4);
    EXPECT_EQ(l.loader->GetDev()->m_nAddr, 11);
    // A page thread of the command before may still be sending through the old chain.
    const int probes = net.With([&] { return l.device->probes; });
    // A probe sent through the old device object still reaches the fake unit, and the network
    // records no violation for it.
    IapSendLiftProbe(*oldDev);
    net.Drain();
    EXPECT_EQ(net.With([&] { return l.device->probes; }), probes + 1);
    EXPECT_EQ(net.Violations(), 0);
}

// Describes one identification case: the answer format, device type, version word and first
// version number the fake unit reports, and its NVRAM marker. Then come the class, platform,
// version string and title ending that the info is expected to show.
struct FormatCase {
    const char* name;
    int format, devType, versionWord, version0, nvram;
    int cls, platform;
    const char* version;
    const char* titleEnd;
};
// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }


class LiftIdentification : public LiftLoaderTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(LiftIdentification, ProbeIdentifiesTheUnit)
{
    const FormatCase c = GetParam();
    Lift l = MakeLift(kAddr);
    net.With([&] {
        l.device->format = c.format;
        l.device->devType = c.devType;
        // Page 1's image carries the version word and the version triple {version0, 1, 3} that the
        // unit reports.
        l.device->pages[1].image = {c.versionWord, {c.version0, 1, 3}};
        l.device->nvram = c.nvram;
        return 0;
    });
    ASSERT_TRUE(Init(l)) << window.LastText(2);
    const LiftUpdateInfo& info = l.Info();
    EXPECT_EQ(info.m_nAnswerFormat, c.format);
    EXPECT_EQ(info.GetVersion().ToString(), c.version);
    EXPECT_EQ(info.m_nClass, c.cls);
    EXPECT_EQ(info.m_nPlatform, c.platform);
    EXPECT_EQ(l.loader->GetDev()->m_nType, c.devType);
    const std::string title = info.GetTitle();
    // Only the tail of the title is compared, because its start depends on more than the fields of
    // the case.
    EXPECT_EQ(title.substr(title.size() - std::string(c.titleEnd).size()), c.titleEnd) << title;
    // Only the marker 0x55 turns m_bNvram on; a marker of 0 leaves it off.
    EXPECT_EQ(info.m_bNvram, c.nvram == 0x55 ? 1 : 0);
    EXPECT_EQ(net.Violations(), 0);
}

// In formats 2 and 3 the version string starts with version0; in every case the title ending still
// reads v2.1.3, which comes from the word 0x0315. The naming lambda gives each instance its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Formats, LiftIdentification,
    testing::Values(
        // Version word 0x0315: low byte 21 gives 2.1, the high byte the build 3.
        FormatCase{"Short", 1, 5, 0x0315, 0, 0, 12, 1, "2.1.3", " v2.1.3"},
        FormatCase{"ShortNvram", 1, 5, 0x0315, 0, 0x55, 12, 1, "2.1.3", " v2.1.3 User NVRAM"},
        // Type 14 gives class 16, but the first version number 3 overrides it with 13.
        FormatCase{"Extended", 2, 14, 0x0315, 3, 0, 13, 1, "3.1.3", " v2.1.3"},
        FormatCase{"ExtendedType7", 2, 7, 0x0315, 9, 0, 11, 1, "9.1.3", " v2.1.3"},
        // Format 3 takes class and platform from its own fields.
        FormatCase{"PerProcessor", 3, 5, 0x0315, 2, 0, 20, 2, "2.1.3", " v2.1.3"}),
    [](const testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

TEST_F(LiftLoaderTest, PerProcessorRecordsFillTheirSlots)
{
    Lift l = MakeLift(kAddr);
    net.With([&] {
        l.device->format = 3;
        // Each record begins with a processor slot number and a flag, followed by three version
        // numbers. For example {3, 1, 7, 8, 200} fills slot 3 with flag 1 and version 7.8.200.
        l.device->cpus = {{1, 2, 4, 5, 6}, {3, 1, 7, 8, 200}, {15, 1, 1, 1, 1}};
        return 0;
    });
    ASSERT_TRUE(Init(l));
    const LiftUpdateInfo& info = l.Info();
    EXPECT_EQ(info.GetCpuVersion(1).m_nFlag, 2);
    EXPECT_EQ(info.GetCpuVersion(1).m_version.ToString(), "4.5.6");
    EXPECT_EQ(info.GetCpuVersion(3).m_nFlag, 1);
    EXPECT_EQ(info.GetCpuVersion(3).m_version.ToString(), "7.8.200");
    EXPECT_EQ(info.m_nType, 0x123);
    EXPECT_EQ(info.m_nLocalization, 1);
}

TEST_F(LiftLoaderTest, FirstProcessorOtherThanSlotOneIsRejected)
{
    Lift l = MakeLift(kAddr);
    net.With([&] {
        l.device->format = 3;
        // The only record names processor 0, and the probe is expected to log that it refuses
        // this.
        l.device->cpus = {{0, 2, 4, 5, 6}};
        return 0;
    });
    // The answer is refused, the probe ends at its timeout on the IAP bit, and the receive
    // path goes on.
    EXPECT_TRUE(Init(l));
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Первый процессор имеет значение = 0"));
    // The refused answer leaves no title at all, not even an empty version.
    EXPECT_EQ(l.Info().GetTitle(), "");
    // A first record for processor 2 gets the other refusal line, the one for a value other than
    // 1.
    net.With([&] { return l.device->cpus = {{2, 2, 4, 5, 6}}, 0; });
    EXPECT_TRUE(Init(l));
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Первый процессор имеет значение не равное 1"));
}

TEST_F(LiftLoaderTest, ShortFormatWithoutVersionWordIsLogged)
{
    Lift l = MakeLift(kAddr);
    net.With([&] {
        l.device->format = 1;
        // A zero version word in page 1's image reaches the identification as the unidentified
        // version it logs.
        l.device->pages[1].image.word = 0;
        return 0;
    });
    EXPECT_TRUE(Init(l));
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Неопозднанная версия в ЖТ 3:5:2:10, сокращённый вариант"));
    const std::string title = l.Info().GetTitle();
    // The title still carries a version, read as 0.0.0.
    EXPECT_NE(title.find(" v0.0.0"), std::string::npos) << title;
}

TEST_F(LiftLoaderTest, StatusAheadOfParametersEndsAtTheTimeout)
{
    IapTiming t = FastTiming();
    // A long probe wait of 600 ms makes the elapsed time show that the probe waited out one full
    // wait rather than finishing early.
    t.nProbeWaitMs = 600;
    Lift l = MakeLift(kAddr, t);
    net.With([&] { return l.device->statusFirst = true, 0; });
    const uint64_t start = TickMs();
    EXPECT_TRUE(Init(l));
    // Not answered by the first status; the set IAP bit ends the probe after one wait.
    EXPECT_GE(TickMs() - start, static_cast<uint64_t>(t.nProbeWaitMs));
    // A single probe frame: the wait ended by the IAP bit is not followed by a retry.
    EXPECT_EQ(net.With([&] { return l.device->probes; }), 1);
}

TEST_F(LiftLoaderTest, SilentUnitFailsTheProbeAfterFiveWaits)
{
    Lift l = MakeLift(kAddr);
    net.With([&] { return l.device->silent = true, 0; });
    const uint64_t start = TickMs();
    EXPECT_FALSE(Init(l));
    // Five unanswered waits, each of FastTiming's probe wait, are the least time a failed probe
    // can take.
    EXPECT_GE(TickMs() - start, 5u * FastTiming().nProbeWaitMs);
    EXPECT_EQ(window.LastText(2), "Устройство не отвечает");
    // The failed probe also puts exactly one error image in the window.
    EXPECT_EQ(window.ErrorImages(), 1u);
    // Mode 2 is the probe's mode, the same one the probe case of the failure table below expects.
    EXPECT_EQ(l.Info().m_nMode, 2);
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Инициализация ЖТ 3:5:2:10 не удалась, Устройство не отвечает"));
    // One frame per attempt, five in all, with nothing else sent.
    EXPECT_EQ(net.Frames(), 5);
}

TEST_F(LiftLoaderTest, UnitWithoutIapFailsWithItsTitle)
{
    Lift l = MakeLift(kAddr);
    // The unit answers the probe but reports no IAP support.
    net.With([&] { return l.device->iap = false, 0; });
    EXPECT_FALSE(Init(l));
    const std::string cell = window.LastText(2);
    // rfind with position 0 is a starts-with check: the cell opens with the refusal and then
    // carries the unit's title, v2.1.3 included.
    EXPECT_EQ(cell.rfind("Устройство не поддерживает IAP, ", 0), 0u) << cell;
    EXPECT_NE(cell.find(" v2.1.3"), std::string::npos) << cell;
}

TEST_F(LiftLoaderTest, FullUpdateLeavesTheImageActive)
{
    Lift l = MakeLift(kAddr);
    net.With([&] {
        l.device->pageCount = 3;
        // The fake unit's page 2 is marked as holding 96 bytes of data before the page table is
        // read.
        l.device->pages[2].state = 0xAA;
        l.device->pages[2].data.assign(96, 1);
        // The image the fake unit will report once a page is activated: word 0x0416 and version
        // 4.2.9.
        l.device->loadedImage = {0x0416, {4, 2, 9}};
        return 0;
    });
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunRefresh(l));
    // Three rows in the table: page 1 is active and loaded (state 3, OLD, 64 bytes), and page 3 is
    // empty (state 2).
    EXPECT_EQ(l.Info().m_nPageCount, 3);
    EXPECT_EQ(l.Info().m_nActivePage, 1);
    EXPECT_EQ(l.Info().GetPage(1).m_nState, 3);
    EXPECT_EQ(l.Info().GetPage(1).m_strName, "OLD");
    EXPECT_EQ(l.Info().GetPage(1).m_strSize, "64");
    EXPECT_EQ(l.Info().GetPage(3).m_nState, 2);
    EXPECT_EQ(l.Info().GetPage(3).m_strSize, "Пусто");
    // Page 0 keeps the boot loader's parts after the progress texts.
    EXPECT_EQ(l.Info().GetPage(0).m_strHw, "3");
    EXPECT_EQ(l.Info().GetPage(0).m_strSw, "4");

    ASSERT_TRUE(RunErase(l, 2)) << window.LastText(2);
    // After the erase, page 2 shows the same state 2 as the empty page 3.
    EXPECT_EQ(l.Info().GetPage(2).m_nState, 2);
    EXPECT_TRUE(Contains(logs.EventLines(), "3:5:2:10 - очистка страницы 2 НАЧАЛО"));
    EXPECT_TRUE(Contains(logs.EventLines(), "3:5:2:10 - очистка страницы 2 КОНЕЦ"));

    // 4096 bytes in 32-byte fragments makes the 128 fragments that the progress texts count.
    FirmwareEntry* entry = MakeImage("image.bin", 4096);
    ASSERT_TRUE(RunLoad(l, 2, entry)) << window.LastText(2);
    EXPECT_EQ(net.With([&] { return l.device->pages[2].data; }), FileBytes("image.bin"));
    EXPECT_EQ(l.Info().GetPage(2).m_nState, 3);
    EXPECT_EQ(l.Info().GetPage(2).m_strName, "NEW");
    EXPECT_EQ(l.Info().GetPage(2).m_strSize, "4096");
    const auto cells = window.Texts(2);
    EXPECT_TRUE(Contains(cells, "фр. 32/128"));
    EXPECT_TRUE(Contains(cells, "фр. 128/128"));
    // Fragments 32 and 128 show up in the cell but fragment 1 does not, so not every fragment
    // writes its progress.
    EXPECT_FALSE(Contains(cells, "фр. 1/128"));
    EXPECT_TRUE(Contains(logs.EventLines(), "ЖТ, загрузка в страницу 3:5:2:10->2 - из файла image.bin НАЧАЛО"));

    ASSERT_TRUE(RunActivate(l, 2)) << window.LastText(2);
    // Both the fake unit and the info now name page 2 as the active page.
    EXPECT_EQ(net.With([&] { return l.device->activePage; }), 2);
    EXPECT_EQ(l.Info().m_nActivePage, 2);
    EXPECT_TRUE(Contains(window.Texts(2), "Активация"));
    // The activated page's row shows its size again, not the last progress text "стр.3".
    EXPECT_EQ(l.Info().GetPage(2).m_strSize, "4096");
    // The re-identification after the activation reports the new image.
    ASSERT_TRUE(Init(l));
    EXPECT_EQ(l.Info().GetVersion().ToString(), "4.2.9");
    // The loader's version word is the one the new image reports, 0x0416, not the 0x0315 it had
    // before the activation.
    EXPECT_EQ(l.loader->GetVersionWord(), 0x0416);
    EXPECT_EQ(net.Violations(), 0);
    // No page stays locked after the activation.
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(l.Page(i).IsLocked()) << i;
}

TEST_F(LiftLoaderTest, FinalSymbolOmittedOnlyWhereTheAnswerReadsComplete)
{
    Lift l = MakeLift(kAddr);
    ASSERT_TRUE(Init(l));
    // Without its closing symbol an answer whose last symbol is below 0x20 still reads as the last.
    net.With([&] { return l.device->noFinal = true, 0; });
    EXPECT_TRUE(RunErase(l, 2)) << window.LastText(2);
    // After the probe the counter stands at 2, which leaves no room for a request that was sent
    // again.
    EXPECT_EQ(Requests(l), 2);
}

TEST_F(LiftLoaderTest, VoiceLinkDuringTheProbeCountsNoAttempt)
{
    Lift l = MakeLift(kAddr);
    // The unit ignores its first five probes, as many as the probe allows.
    net.With([&] { return l.device->silentProbes = 5, 0; });
    // Kind 1 starts a link on slot 2 after 30 ms and kind 2 ends it at 200 ms. The probe that
    // falls under the link is not counted, so the sixth probe is still made and gets the answer.
    net.SendVoiceLink(3, 5, 2, 1, 30);
    net.SendVoiceLink(3, 5, 2, 2, 200);
    EXPECT_TRUE(Init(l)) << window.LastText(2);
    EXPECT_EQ(net.With([&] { return l.device->probes; }), 6);
}

// The link was on before the probe began: its wake-up is long gone, and the silent attempt
// is the link's, not the unit's.
TEST_F(LiftLoaderTest, ProbeStartedUnderAVoiceLinkCountsNoAttempt)
{
    Lift l = MakeLift(kAddr);
    net.SendVoiceLink(3, 5, 2, 1);
    // The probe is not started until the link's start has set the slot's mark.
    ASSERT_TRUE(Eventually([&] { return l.loader->GetSlot()->m_bGGS.load(); }));
    const int linkMs = 1000;  // longer than five probe waits
    net.SendVoiceLink(3, 5, 2, 2, linkMs);
    net.With([&] { return l.device->silentProbes = 5, 0; });
    const uint64_t start = TickMs();
    EXPECT_TRUE(Init(l)) << window.LastText(2);
    // The probe runs at least as long as the link, so it waited for the link's end rather than
    // giving up after five waits.
    EXPECT_GE(TickMs() - start, static_cast<uint64_t>(linkMs));
    EXPECT_EQ(net.With([&] { return l.device->probes; }), 6);
}

// The last fragment's answer comes in while a link holds the slot: the page takes it. Sent
// again, the fragment would meet a page that its first sending has validated (error 1).
TEST_F(LiftLoaderTest, AnswerThatComesDuringAVoiceLinkIsTaken)
{
    Lift l = MakeLift(kAddr);
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunErase(l, 2)) << window.LastText(2);
    // A 300 ms latency keeps the fragment's answer in flight while the link below starts.
    net.With([&] { return l.device->latencyMs = 300, 0; });
    FirmwareEntry* entry = MakeImage("image.bin", 32);
    const int before = Requests(l);
    l.Info().m_pLoadEntry = entry;
    l.Info().m_nTargetPage = 2;
    l.loader->StartLoad();
    // The link starts once the device has the fragment, ahead of its answer.
    ASSERT_TRUE(Eventually([&] { return Requests(l) > before; }));
    net.SendVoiceLink(3, 5, 2, 1);
    // The link ends after 600 ms, long after the delayed answer has come in.
    net.SendVoiceLink(3, 5, 2, 2, 600);
    ASSERT_TRUE(WaitIdle(l.Page(2)));
    EXPECT_EQ(l.Info().m_bFailed, 0) << window.LastText(2);
    EXPECT_EQ(net.With([&] { return l.device->pages[2].data; }), FileBytes("image.bin"));
    // The fragment, the page state and the descriptor: nothing sent twice.
    EXPECT_EQ(Requests(l) - before, 3);
}

// Another slot's link ends while this unit's own link goes on: the page keeps holding back.
TEST_F(LiftLoaderTest, PageHoldsWhileItsOwnSlotStillCarriesALink)
{
    Lift l = MakeLift(kAddr);
    // A second unit with the same device address but on slot 3, so its link belongs to another
    // slot.
    Lift other = MakeLift(LiftAddress(3, 5, 3, 10));
    ASSERT_TRUE(Init(l));
    const int linkMs = 800;
    // The fault on request index 1 opens a link of linkMs on this unit's own slot.
    net.With([&] { return l.device->faults[1] = {SimFault::VoiceLink, linkMs}, 0; });
    l.loader->StartErase(2);
    // Slot 3's link starts at 100 ms and ends at 200 ms, well before this slot's own link ends.
    net.SendVoiceLink(3, 5, 3, 1, 100);
    net.SendVoiceLink(3, 5, 3, 2, 200);
    ASSERT_TRUE(WaitIdle(l.Page(2)));
    EXPECT_EQ(l.Info().m_bFailed, 0) << window.LastText(2);
    const auto times = net.With([&] { return l.device->requestTimes; });
    ASSERT_GE(times.size(), 2u);
    // The gap between the first two requests must cover the own link's 800 ms, less 20 ms of timer
    // slack.
    EXPECT_GE(times[1] - times[0], static_cast<int64_t>(linkMs - 20)) << "resent into the own slot's link";
    // The other slot's mark was cleared when its own link ended.
    EXPECT_FALSE(other.loader->GetSlot()->m_bGGS);
}

// A link whose end never comes holds the page for the timing table's hold only.
TEST_F(LiftLoaderTest, VoiceLinkWithoutItsEndIsGivenUpAfterTheHold)
{
    IapTiming t = FastTiming();
    // A 300 ms hold, far shorter than the link below, so only the hold can end the wait.
    t.nVoiceLinkHoldMs = 300;
    Lift l = MakeLift(kAddr, t);
    ASSERT_TRUE(Init(l));
    // A link of 600000 ms does not end within the test.
    net.With([&] { return l.device->faults[1] = {SimFault::VoiceLink, 600000}, 0; });
    EXPECT_TRUE(RunErase(l, 2)) << window.LastText(2);
    const auto times = net.With([&] { return l.device->requestTimes; });
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], static_cast<int64_t>(t.nVoiceLinkHoldMs - 20));
    // The log line gives the hold in whole seconds, so 300 ms reads as 0.
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Конец голосовой связи на слоте устройства 3:5:2:10 не получен за 0 с"));
    // As after the link's end: the mark is gone and the other senders go on.
    EXPECT_FALSE(l.loader->GetSlot()->m_bGGS);
    // The shared off-link event is left set, just as the end of a link would leave it.
    EXPECT_TRUE(CPage::s_hOffGGS.IsSet());
}

// One NVRAM question case: the answer format and marker the unit reports, whether the window
// ignores NVRAM, the prepared answer, and whether the question is expected to be asked and the
// activation started.
struct NvramCase {
    const char* name;
    int format, marker;
    bool ignore;
    int answer;
    bool asked, started;
};
void PrintTo(const NvramCase& c, std::ostream* os) { *os << c.name; }


class LiftNvramQuestion : public LiftLoaderTest, public testing::WithParamInterface<NvramCase> {};

TEST_P(LiftNvramQuestion, AskedBeforeActivation)
{
    const NvramCase c = GetParam();
    Lift l = MakeLift(kAddr);
    net.With([&] {
        l.device->format = c.format;
        l.device->nvram = c.marker;
        l.device->pages[2].state = 0xAA;
        l.device->pages[2].data.assign(32, 5);
        return 0;
    });
    ASSERT_TRUE(Init(l));
    window.ignoreNvram = c.ignore;
    // The message box answers with c.answer when the activation asks its question.
    boxes.Answer(c.answer);
    l.Page(2).StartActivate();
    // The thread id is read straight after StartActivate returns; nonzero means a page thread was
    // started.
    const bool started = l.Page(2).m_dwThreadId != 0;
    EXPECT_TRUE(WaitIdle(l.Page(2)));
    EXPECT_EQ(started, c.started);
    // Declining the question counts as a failure even though nothing was sent.
    EXPECT_EQ(l.Info().m_bFailed, c.started ? 0 : 1);
    EXPECT_EQ(boxes.Texts().size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(boxes.Boxes()[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
        const std::string q = boxes.Texts()[0];
        EXPECT_NE(q.find(" v2.1.3  Внимание! Рекомендуется отключить таблицу пользовательских параметров (NVRAM), "
                         "продолжить активацию микропрограммы ?"),
                  std::string::npos)
            << q;
    }
    // When the activation does not start, the unit keeps page 1 active.
    EXPECT_EQ(net.With([&] { return l.device->activePage; }), c.started ? 2 : 1);
}

// The question is asked only for formats 1 and 2 with marker 0x55 while the window does not ignore
// NVRAM. Answering no starts nothing; format 3, the ignore flag, or marker 0 skip the question.
INSTANTIATE_TEST_SUITE_P(Cases, LiftNvramQuestion,
                         testing::Values(NvramCase{"DeclinedStartsNothing", 1, 0x55, false, IDNO, true, false},
                                         NvramCase{"YesActivates", 2, 0x55, false, IDYES, true, true},
                                         NvramCase{"FormatThreeNotAsked", 3, 0x55, false, IDNO, false, true},
                                         NvramCase{"IgnoredNotAsked", 1, 0x55, true, IDNO, false, true},
                                         NvramCase{"NvramOffNotAsked", 1, 0, false, IDNO, false, true}),
                         [](const testing::TestParamInfo<NvramCase>& i) { return std::string(i.param.name); });

TEST_F(LiftLoaderTest, ActivationRefusedWhileAnotherPageIsLocked)
{
    Lift l = MakeLift(kAddr);
    net.With([&] { return l.device->pageCount = 3, 0; });
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunRefresh(l));
    // The test holds page 3's named lock itself, as another holder would.
    NamedLock other(l.Page(3).GetLockName());
    ASSERT_TRUE(other.TryLock());
    l.Page(2).StartActivate();
    // No page thread is started, and the refusal shows in a single message box.
    EXPECT_EQ(l.Page(2).m_dwThreadId, 0u);
    EXPECT_EQ(l.Info().m_bFailed, 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Активация не возможна - производятся действия с другими страницами"});
    // What the refused start had locked is free again.
    NamedLock one(l.Page(1).GetLockName());
    // Page 1's lock can be taken again, so the refused start freed what it had locked.
    EXPECT_TRUE(one.TryLock());
}

TEST_F(LiftLoaderTest, LockOthersStopsAtPageEightAndUnlockAllWalksEveryPage)
{
    Lift l = MakeLift(kAddr);
    // Twelve pages in the table, more than the eight page objects the checks below walk.
    l.Info().m_nPageCount = 12;
    // Pages that never ran a command: their locks are the named ones all the same.
    ASSERT_TRUE(l.loader->LockOthers(2));
    // Every page up to 8 except page 2 is locked; nothing past page 8 is touched.
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(l.Page(i).IsLocked(), i != 2) << i;
    // The lock is a named one, so a second holder by the same name cannot take it while the page
    // holds it.
    EXPECT_FALSE(NamedLock(l.Page(5).GetLockName()).TryLock());
    // The page count shrank meanwhile: every page is unlocked all the same.
    l.Info().m_nPageCount = 2;
    l.loader->UnlockAll();
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(l.Page(i).IsLocked()) << i;
    EXPECT_TRUE(NamedLock(l.Page(5).GetLockName()).TryLock());
    // A negative page count makes LockOthers succeed without locking anything.
    l.Info().m_nPageCount = -1;
    EXPECT_TRUE(l.loader->LockOthers(1));
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(l.Page(i).IsLocked()) << i;
}

TEST_F(LiftLoaderTest, PageTableOfMorePagesThanObjects)
{
    Lift l = MakeLift(kAddr);
    net.With([&] { return l.device->pageCount = 12, 0; });
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunRefresh(l)) << window.LastText(2);
    const auto kinds = net.With([&] { return l.device->requestKinds; });
    // Kind 2 is the request made once per page here: twelve pages give twelve such requests.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 2), 12);

    net.With([&] { return l.device->pageCount = 20, 0; });
    ASSERT_TRUE(RunRefresh(l)) << window.LastText(2);
    const auto all = net.With([&] { return l.device->requestKinds; });
    // With 20 pages reported, only the first 15 are read: 12 earlier plus 15 new makes 27.
    EXPECT_EQ(std::count(all.begin(), all.end(), 2), 12 + 15);
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Модуль IAP сообщил о 20 страницах, читаются только первые 15"));
}

// One refused image: the file's real size, the size the catalogue entry claims, whether the file
// exists, and how the failure cell must begin.
struct LoadFileCase {
    const char* name;
    int fileBytes, entrySize;
    bool createFile;
    const char* cellStart;
};
void PrintTo(const LoadFileCase& c, std::ostream* os) { *os << c.name; }


class LiftLoadFile : public LiftLoaderTest, public testing::WithParamInterface<LoadFileCase> {};

// A bad image fails before anything is sent.
TEST_P(LiftLoadFile, RefusedBeforeSending)
{
    const LoadFileCase c = GetParam();
    Lift l = MakeLift(kAddr);
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunErase(l, 2));
    const int before = Requests(l);
    FirmwareEntry* entry = MakeImage("image.bin", c.fileBytes);
    // The catalogue size is overridden after the file is written, so the two can be made to
    // disagree.
    entry->m_nSize = c.entrySize;
    if (!c.createFile) entry->m_strLocalPath = "missing.bin";
    EXPECT_FALSE(RunLoad(l, 2, entry));
    EXPECT_EQ(window.LastText(2).rfind(c.cellStart, 0), 0u) << window.LastText(2);
    // Nothing reached the unit, the command ends in the load's mode 1, and page 2 is left
    // unlocked.
    EXPECT_EQ(Requests(l), before);
    EXPECT_EQ(l.Info().m_nMode, 1);
    EXPECT_FALSE(l.Page(2).IsLocked());
}

// 33 bytes is not a multiple of 32; 64 against 96 is a size mismatch; -32 is a size that cannot be
// valid; the last case has no file at all.
INSTANTIATE_TEST_SUITE_P(
    Images, LiftLoadFile,
    testing::Values(LoadFileCase{"NotMultipleOf32", 33, 33, true, "Длина файла образа микропрограммы не кратна 32"},
                    LoadFileCase{"SizeDiffersFromCatalogue", 64, 96, true,
                                 "Размер файла образа микропрограммы (64 байт) не совпадает с размером в каталоге (96 байт)"},
                    LoadFileCase{"NegativeSize", 64, -32, true, "Недопустимый размер образа микропрограммы в каталоге: -32"},
                    LoadFileCase{"MissingFile", 64, 64, false, "Ошибка при открытии файла missing.bin"}),
    [](const testing::TestParamInfo<LoadFileCase>& i) { return std::string(i.param.name); });

TEST_F(LiftLoaderTest, MissingFileLogsTheSystemError)
{
    Lift l = MakeLift(kAddr);
    FirmwareEntry* entry = MakeImage("image.bin", 64);
    entry->m_strLocalPath = "missing.bin";
    // No probe is run first: the file check fails before anything needs the unit.
    EXPECT_FALSE(RunLoad(l, 2, entry));
    // The system error is logged in decimal and in hex; 2 is the POSIX no-such-file code.
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Ошибка при открытии файла missing.bin: 2 (0x2)"));
}

TEST_F(LiftLoaderTest, EmptyImageReadsStateAndDescriptorOnly)
{
    Lift l = MakeLift(kAddr);
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunErase(l, 2));
    const size_t before = net.With([&] { return l.device->requestKinds.size(); });
    EXPECT_TRUE(RunLoad(l, 2, MakeImage("empty.bin", 0))) << window.LastText(2);
    const auto kinds = net.With([&] { return l.device->requestKinds; });
    // After the erase, the empty load sends only a kind 6 request and then a kind 2 request, with
    // no fragment between them.
    EXPECT_EQ(std::vector<int>(kinds.begin() + static_cast<long>(before), kinds.end()), (std::vector<int>{6, 2}));
}

// One failure case: the command to run, the mode it is expected to leave, and the log sentence
// expected for it.
struct ModeCase {
    const char* name;
    int command;
    int mode;
    const char* sentence;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }


class LiftFailureSentence : public LiftLoaderTest, public testing::WithParamInterface<ModeCase> {};

// The command that runs chooses the failure sentence; activation reads as a load.
TEST_P(LiftFailureSentence, ChosenByTheRunningCommand)
{
    const ModeCase c = GetParam();
    Lift l = MakeLift(kAddr);
    net.With([&] {
        // Page 2 is marked as loaded, so that an activation of it gets as far as sending.
        l.device->pages[2].state = 0xAA;
        l.device->pages[2].data.assign(32, 1);
        return 0;
    });
    // The probe case starts from a unit that was never probed; every other command is run after a
    // probe that the unit still answered.
    if (c.command != CPage::kProbe) {
        ASSERT_TRUE(Init(l));
    }
    net.With([&] {
        l.device->silent = true;
        return 0;
    });
    // The info is given two pages, an image and a target, so that every command has what it needs
    // before the unit falls silent.
    l.Info().m_nPageCount = 2;
    l.Info().m_pLoadEntry = MakeImage("image.bin", 32);
    l.Info().m_nTargetPage = 2;
    switch (c.command) {
    case CPage::kProbe: l.loader->StartInit(); break;
    case CPage::kErase: l.loader->StartErase(2); break;
    case CPage::kActivate: l.Page(2).StartActivate(); break;
    case CPage::kLoad: l.loader->StartLoad(); break;
    case CPage::kRefresh: l.loader->StartRefresh(); break;
    }
    // Probe and refresh are waited on at page 0, the other commands at page 2.
    ASSERT_TRUE(WaitIdle(l.Page(c.command == CPage::kProbe || c.command == CPage::kRefresh ? 0 : 2)));
    EXPECT_EQ(l.Info().m_bFailed, 1);
    EXPECT_EQ(l.Info().m_nMode, c.mode);
    EXPECT_TRUE(Contains(logs.ErrorLines(), c.sentence)) << c.sentence;
}

// The modes are 2 for the probe, 0 for the erase, 1 for load and activation, and 3 for the
// refresh. Activation shares the load's mode and sentence opening.
INSTANTIATE_TEST_SUITE_P(
    Commands, LiftFailureSentence,
    testing::Values(ModeCase{"Probe", CPage::kProbe, 2, "Инициализация ЖТ 3:5:2:10 не удалась, Устройство не отвечает"},
                    ModeCase{"Erase", CPage::kErase, 0, "Отчистка и загрузка прошивки в ЖТ 3:5:2:10 не удались, Нет ответа"},
                    ModeCase{"Load", CPage::kLoad, 1, "Загрузка прошивки в ЖТ 3:5:2:10 не удалась, Нет ответа на запрос передачи в страницу 2 фрагмента 1"},
                    ModeCase{"Activate", CPage::kActivate, 1, "Загрузка прошивки в ЖТ 3:5:2:10 не удалась, Нет ответа на запрос активации страницы 2"},
                    ModeCase{"Refresh", CPage::kRefresh, 3, "Инициализация страниц в ЖТ 3:5:2:10 не удались, Нет ответа на запрос состояния страниц"}),
    [](const testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

TEST_F(LiftLoaderTest, DirectNumberUsesTheNumberForm)
{
    // The first part is 65536 + 42, so the log names the unit by the number 42 alone and not by
    // the four-part form.
    Lift l = MakeLift(LiftAddress(65536 + 42, 0, 7, 1));
    ASSERT_TRUE(Init(l));
    ASSERT_TRUE(RunErase(l, 2)) << window.LastText(2);
    EXPECT_TRUE(Contains(logs.EventLines(), "42 - очистка страницы 2 НАЧАЛО"));
}

TEST_F(LiftLoaderTest, PacketsFromElsewhereAreDropped)
{
    Lift l = MakeLift(kAddr);
    ASSERT_TRUE(Init(l));
    const std::string title = l.Info().GetTitle();
    // A status answer from another slot and one for another device address.
    for (auto [slot, addr] : {std::pair{3, 10}, std::pair{2, 11}}) {
        CMes m;
        // Only the first data byte is set, to 14; the other 21 bytes are zero.
        uint8_t data[22] = {14};
        m.MakeDevCommand(255, 15, 5, slot, addr, 26, 0, data, 22, -1);
        m.Decode();
        // The messages are pushed straight into the loader's queue, without going over the
        // network.
        l.loader->m_mesQueue.Push(m);
    }
    // OnReceive is run on the test thread, so both messages are handled before the checks below.
    l.loader->OnReceive();
    // The type and title are still what the probe left, so neither packet was taken.
    EXPECT_EQ(l.loader->GetDev()->m_nType, 5);
    EXPECT_EQ(l.Info().GetTitle(), title);
}
// The cases shared with the simulator's carriage, here over the in-process fake network.
class FakeNetworkLift : public LiftLoaderTest, public testing::WithParamInterface<LiftLoaderCase> {
protected:
    // Exposes one lift and the fake network through the LiftCarriage interface, so that the shared
    // cases can drive the loader and read the fake unit here.
    class Carriage : public LiftCarriage {
    public:
        Carriage(Lift& l, FakeNetwork& net) : m_lift(l), m_net(net) {}
        CLiftLoader& Loader() override { return *m_lift.loader; }
        LiftUpdateInfo& Info() override { return m_lift.Info(); }
        // Every shared case runs with FastTiming's table.
        IapTiming Timing() const override { return FastTiming(); }
        void SetFault(int request, const std::string& kind, const std::string& value) override
        {
            SimFault f;
            // A fault that cannot be parsed fails the case and returns from SetFault before the
            // device is touched.
            ASSERT_TRUE(SimFault::Parse(kind, value, f)) << kind << " " << value;
            // The fault is keyed by the index of the request it applies to.
            m_net.With([&] { return m_lift.device->faults[request] = f, 0; });
        }
        int Requests() override { return m_net.With([&] { return m_lift.device->iapRequests; }); }
        std::vector<int64_t> RequestTimes() override { return m_net.With([&] { return m_lift.device->requestTimes; }); }
        std::vector<uint8_t> PageData(int page) override
        {
            return m_net.With([&] { return m_lift.device->pages[page].data; });
        }

    private:
        Lift& m_lift;
        FakeNetwork& m_net;
    };
};

TEST_P(FakeNetworkLift, Runs)
{
    Lift l = MakeLift(kAddr);
    Carriage carriage(l, net);
    // The environment bundles the carriage with the fixture's logs, window and message boxes,
    // which the shared case checks.
    LiftCaseEnv env{carriage, logs, window, boxes};
    GetParam().run(env);
    // Whatever the shared case did, the network must have recorded no violation.
    EXPECT_EQ(net.Violations(), 0);
}

// One instance per entry of kLiftLoaderCases, each named by LiftLoaderCaseName.
INSTANTIATE_TEST_SUITE_P(Shared, FakeNetworkLift, testing::ValuesIn(kLiftLoaderCases), LiftLoaderCaseName);
}  // namespace
