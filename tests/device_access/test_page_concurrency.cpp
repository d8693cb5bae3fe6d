// Several devices loading at once through one fake network: page threads, the callback thread
// and the voice link's event meet here (run under ThreadSanitizer).
#include "IapStatus.h"
#include "Mes.h"
#include "PageFixture.h"
#include "Slot.h"

#include <barrier>

namespace {
class LoaderConcurrency : public PageTest {};

TEST_F(LoaderConcurrency, DevicesLoadInParallelThroughDuplicatesAndAVoiceLink)
{
    IapTiming t = FastTiming();
    t.nRequestWaitMs = 700;  // sanitizers slow the answers down; a timeout only resends
    std::vector<Lift> lifts;
    std::vector<Hub> hubs;
    for (int i = 0; i < 3; ++i) lifts.push_back(MakeLift(LiftAddress(4, 10 + i, 1, 5), t));
    for (int i = 0; i < 2; ++i) hubs.push_back(MakeHub(HubAddress(4, 20 + i, 2), t));
    net.With([&] {
        for (int i = 0; i < 3; ++i) {
            SimDevice& d = net.Lift(i);
            for (int k = 5; k < 200; k += 7) d.faults[k] = {SimFault::Duplicate};
            d.faults[40 + i] = {SimFault::AckOffset, -1};
            d.pages[2].state = 0x55;
        }
        for (int i = 0; i < 2; ++i) {
            SimDevice& d = net.Hub(i);
            for (int k = 3; k < 200; k += 5) d.faults[k] = {SimFault::Duplicate};
            d.pages[2].state = 0x55;
        }
        // A voice link on the first lift unit's slot while everything runs.
        net.Lift(0).faults[30] = {SimFault::VoiceLink, 50};
        return 0;
    });
    FirmwareEntry* entry = MakeImage("image.bin", 96 * 32);
    for (auto& l : lifts) l.loader->StartInit();
    for (auto& h : hubs) h.loader->StartInit();
    for (auto& l : lifts) ASSERT_TRUE(WaitIdle(l.Page(0)));
    for (auto& h : hubs) ASSERT_TRUE(WaitIdle(h.Page(0)));
    for (auto& l : lifts) {
        l.Info().m_pLoadEntry = entry;
        l.Info().m_nTargetPage = 2;
        l.Info().m_nPageCount = 2;
        l.loader->StartLoad();
    }
    for (auto& h : hubs) {
        h.Info().m_pLoadEntry = entry;
        h.Info().m_nTargetPage = 2;
        h.loader->StartLoad();
    }
    const std::vector<uint8_t> image = FileBytes("image.bin");
    for (size_t i = 0; i < lifts.size(); ++i) {
        ASSERT_TRUE(WaitIdle(lifts[i].Page(2), 60000));
        EXPECT_EQ(lifts[i].Info().m_bFailed, 0) << i << window.LastText(2);
        EXPECT_EQ(net.With([&] { return net.Lift(static_cast<int>(i)).pages[2].data; }), image) << i;
    }
    for (size_t i = 0; i < hubs.size(); ++i) {
        ASSERT_TRUE(WaitIdle(hubs[i].Page(2), 60000));
        EXPECT_EQ(hubs[i].Info().m_bFailed, 0) << i;
        EXPECT_EQ(net.With([&] { return net.Hub(static_cast<int>(i)).pages[2].data; }), image) << i;
    }
    for (auto& l : lifts) {
        l.Page(2).StartActivate();
        ASSERT_TRUE(WaitIdle(l.Page(2), 60000));
        EXPECT_EQ(l.Info().m_bFailed, 0);
    }
    EXPECT_EQ(net.Violations(), 0);
    EXPECT_TRUE(CPage::s_hOffGGS.IsSet());
}
}  // namespace

namespace {
// The receive thread's voice-link packets and a page thread's chain rebuild meet on the slot
// pointer: every mark lands on the slot that is current once both are done.
class OpenLiftLoader : public CLiftLoader {
public:
    using CLiftLoader::CLiftLoader;
    using CPageLoader::AdoptSlot;
    using CPageLoader::OnVoiceLink;
};

TEST_F(LoaderConcurrency, VoiceLinkMarkSurvivesAChainRebuild)
{
    constexpr int kRounds = 4000;
    std::vector<std::unique_ptr<CSlot>> slots;
    for (int i = 0; i < kRounds; ++i) slots.push_back(std::make_unique<CSlot>(2, nullptr, 1));
    LiftDevice record;
    record.m_info.m_liftAddress = LiftAddress(4, 5, 2, 1);
    OpenLiftLoader loader(&record, net, FastTiming());
    std::barrier sync(2);
    std::thread rebuilder([&] {
        for (int i = 0; i < kRounds; ++i) {
            sync.arrive_and_wait();
            loader.AdoptSlot(slots[static_cast<size_t>(i)].get());
            sync.arrive_and_wait();
        }
    });
    int lost = 0;
    for (int i = 0; i < kRounds; ++i) {
        CMes link;
        link.m_nLongValue = i % 2 == 0 ? 1 : 2;
        sync.arrive_and_wait();
        loader.OnVoiceLink(link);
        sync.arrive_and_wait();
        if (loader.GetSlot()->m_bGGS.load() != (link.m_nLongValue == 1)) ++lost;
    }
    rebuilder.join();
    EXPECT_EQ(lost, 0);
    CPage::s_hOffGGS.Set();
}

// A lift unit's status answers rewrite its identity on the receive thread while the worker
// reads it for the firmware choice: every read is one answer's whole record.
TEST_F(LoaderConcurrency, IdentityReadWhileStatusAnswersRewriteIt)
{
    Lift l = MakeLift(LiftAddress(4, 10, 1, 5));
    net.With([&] {
        l.device->format = 3;
        return 0;
    });
    const std::vector<SimDevice::Cpu> identities[2] = {{{1, 2, 4, 5, 6}}, {{1, 3, 7, 8, 200}}};
    std::atomic<bool> stop{false};
    std::thread receiveSide([&] {
        for (int n = 0; n < 300; ++n) {
            net.With([&] { return l.device->cpus = identities[n % 2], l.device->cls = 20 + n % 2, 0; });
            IapSendLiftProbe(*l.loader->GetDev());
            net.Drain();
        }
        stop = true;
    });
    int torn = 0, reads = 0;
    while (!stop) {
        const ProcessorVersion cpu = l.Info().GetCpuVersion(1);
        const std::string v = cpu.m_version.ToString();
        const int cls = l.Info().m_nClass.load();
        if (cpu.m_nFlag != 0 && !((cpu.m_nFlag == 2 && v == "4.5.6") || (cpu.m_nFlag == 3 && v == "7.8.200"))) ++torn;
        if (cls != 0 && cls != 20 && cls != 21) ++torn;
        ++reads;
    }
    receiveSide.join();
    EXPECT_EQ(torn, 0) << reads;
    EXPECT_EQ(l.Info().GetCpuVersion(1).m_version.ToString(), "7.8.200");
}
}  // namespace
