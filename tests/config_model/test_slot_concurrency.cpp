// Nine threads send through one slot; every frame that leaves must be well formed and hold
// whole sequences of one sender only.
#include "Dev.h"
#include "NetFixture.h"
#include "Slot.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SlotConcurrency, NineThreadsProduceOnlyWellFormedFrames)
{
    RecordingDisp root;
    CDisp::LoaderChain chain = root.BuildLoaderChain(2, 7, 4, 12);
    CSlot& slot = *chain.pSlot;
    constexpr int kThreads = 9, kRequests = 200;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const uint8_t tag[4] = {static_cast<uint8_t>(t), 0, 0, 0};
            for (int r = 0; r < kRequests; ++r) {
                auto lock = slot.LockSend();
                if (t == 8) {
                    // As the receive thread does: a command to the slot itself.
                    slot.SendCommand(16, 42, tag, 4);
                    slot.Flush();
                    continue;
                }
                chain.pDev->SendCommand(16, 58, 17, tag, 4, -1);
                if (r % 3 == 0) chain.pDev->SendCommand(16, 58, 15, tag, 4, -1);
                chain.pDev->Flush();
            }
        });
    }
    for (auto& th : threads) th.join();

    int packets = 0;
    for (const auto& s : root.SentFrames()) {
        CPack frame;
        frame.SetReceived(s.frame.m_nLen, s.frame.m_Data, 255);
        ASSERT_TRUE(frame.IsValid());
        ASSERT_EQ(s.frame.m_nKind, 16);
        ASSERT_EQ(s.frame.m_Data[0], 0);
        CMes m;
        int sender = -1;
        while (frame.GetNextMes(m)) {
            ++packets;
            for (int i = 0; i < m.m_nCount; ++i) ASSERT_LT(m.m_Sym[i], 0x40);
            EXPECT_EQ(m.m_nSrcUM, 255);
            EXPECT_EQ(m.m_nDstUM, 7);
            EXPECT_EQ(m.m_nDstSlot, 4);
            int tag = m.m_nCmd == 42 ? m.GetData(0) : m.GetData(2);
            if (sender == -1) sender = tag;
            EXPECT_EQ(tag, sender) << "two senders' packets in one frame";
        }
    }
    // 8 guarded senders with 200 + 67 packets each, and the ninth's 200.
    EXPECT_EQ(packets, 8 * (kRequests + 67) + kRequests);
}
