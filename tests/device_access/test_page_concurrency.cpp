// Several devices loading at once through one fake network: page threads, the callback thread
// and the voice link's event meet here (run under ThreadSanitizer).
#include "PageFixture.h"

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
