// A page driven by a scripted owner instead of a loader: the answer hand-off, wake-ups that
// are not answers, and the running mark.
#include "ErrorXML.h"
#include "Mes.h"
#include "PageFixture.h"
#include "Slot.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <stdexcept>

namespace {
// Answers are handed to the page by the test, from SendIap itself or from another thread.
class ScriptedOwner : public CPageOwner {
public:
    explicit ScriptedOwner(IapTiming t = FastTiming()) : timing(t)
    {
        page.SetOwner(this);
        page.SetNumber(2);
        record.m_info.m_liftAddress = LiftAddress(1, 2, 3, 4);
    }
    ~ScriptedOwner() override { page.Join(); }

    bool IsLiftUnit() const override { return false; }
    CSlot* GetSlot() const override { return &slot; }
    UpdatableDevice& GetDevice() const override { return record; }
    const IapTiming& GetTiming() const override { return timing; }
    std::vector<int> GetAddressNumbers() const override { return {1, 2, 3, 4}; }
    std::string GetDevTypeName() const override { return "ЖТ"; }
    void SendIap(const uint8_t* body, int n) override
    {
        ++sends;
        if (onSend) onSend(std::vector<uint8_t>(body, body + n));
    }
    void SendProbe() override { ++probes; }
    void SendReidentify() override {}
    void BeforePageState() override {}
    bool IsReady() const override { return false; }
    bool SupportsIap() const override { return true; }
    int GetVersionWord() const override { return 0; }
    int GetNvramMarker() const override { return 0; }
    Event* GetPagesReady() override { return nullptr; }
    bool LockOthers(int) override { return true; }
    void UnlockAll() override {}
    void EndVoiceLink() override { slot.m_bGGS = false; }
    void AwaitIdentification(int) override {}

    // The IAP answer to a request body: kind and page as asked, the acknowledgement rule's
    // number for a fragment.
    static IapAnswer AnswerTo(const std::vector<uint8_t>& body)
    {
        IapAnswer a;
        a.nKind = body[0] & 0x1F;
        a.nPage = body[1] & 0x0F;
        if (a.nKind == 4) {
            const int f = (body[2] & 0x3F) | (body[3] & 0x3F) << 6 | (body[1] & 0x30) << 8;
            a.nFragment = (body[0] & 0x20) ? f + 1 : f;
        }
        return a;
    }

    IapTiming timing;
    mutable CSlot slot;
    mutable LiftDevice record;
    CPage page;
    std::atomic<int> sends{0}, probes{0};
    std::function<void(std::vector<uint8_t>)> onSend;
};

class PageTestWithOwner : public PageTest {};

// The fastest answer comes before SendIap returns: it must be matched, not lost or wiped.
TEST_F(PageTestWithOwner, AnswerBeforeTheSendReturnsIsTaken)
{
    ScriptedOwner o;
    CMes packet;
    o.onSend = [&](std::vector<uint8_t> body) { o.page.OnAnswer(ScriptedOwner::AnswerTo(body), packet); };
    o.record.m_info.m_nPageCount = 0;
    o.page.Ask(CPage::kRefresh);
    ASSERT_TRUE(WaitIdle(o.page));
    // Page state, module parameters (the empty packet is a distorted answer).
    EXPECT_EQ(window.LastText(2), "Отладка: 1");
    EXPECT_EQ(o.sends, 2);
}

TEST_F(PageTestWithOwner, RunningMarkIsSetBeforeTheThreadAndClearedLast)
{
    ScriptedOwner o;
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    // Each command is held in its first send until the test has looked at the mark.
    o.onSend = [&](std::vector<uint8_t>) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return go; });
        go = false;
        throw ErrorXML("m_pICommSend->SendPack", -5);
    };
    for (int round = 0; round < 20; ++round) {
        o.page.Ask(CPage::kRefresh);
        // The command cannot have finished: it must look running from Ask's return on.
        ASSERT_NE(o.page.m_dwThreadId.load(), 0u) << round;
        {
            std::lock_guard<std::mutex> g(m);
            go = true;
        }
        cv.notify_all();
        // The moment the mark clears, the result is in.
        while (o.page.m_dwThreadId.load() != 0u) std::this_thread::yield();
        EXPECT_EQ(o.record.m_info.m_bFailed, 1) << round;
        EXPECT_EQ(o.sends, round + 1);
        o.record.m_info.m_bFailed = 0;
    }
    EXPECT_EQ(window.LastText(2), "m_pICommSend->SendPack");
}

TEST_F(PageTestWithOwner, ForeignExceptionFailsAsUnknownError)
{
    ScriptedOwner o;
    o.onSend = [](std::vector<uint8_t>) { throw std::runtime_error("boom"); };
    o.page.Ask(CPage::kRefresh);
    ASSERT_TRUE(WaitIdle(o.page));
    EXPECT_EQ(o.record.m_info.m_bFailed, 1);
    EXPECT_EQ(window.LastText(2), "Неизвестная ошибка");
    EXPECT_EQ(window.ErrorImages(), 1u);
    EXPECT_TRUE(Contains(logs.ErrorLines(), "Инициализация страниц в ЖТ 1:2:3:4 не удались, неизвестая ошибка"));
}

TEST_F(PageTestWithOwner, AskWhileRunningStartsNoSecondThread)
{
    ScriptedOwner o;
    o.page.Ask(CPage::kProbe);
    const uint32_t id = o.page.m_dwThreadId;
    o.page.Ask(CPage::kRefresh);
    EXPECT_EQ(o.page.m_dwThreadId, id);
    EXPECT_EQ(o.page.m_nCommand, CPage::kProbe);
    ASSERT_TRUE(WaitIdle(o.page));
    EXPECT_EQ(o.probes, 5);
    EXPECT_EQ(o.sends, 0);
}

// A wake-up without an answer waits on; the resend comes only at the timeout.
TEST_F(PageTestWithOwner, WakeWithoutAnswerWaitsAgain)
{
    IapTiming t = FastTiming();
    t.nRequestWaitMs = 400;
    ScriptedOwner o(t);
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::vector<uint8_t>> asked;
    o.onSend = [&](std::vector<uint8_t> body) {
        std::lock_guard<std::mutex> g(m);
        asked.push_back(body);
        cv.notify_all();
    };
    o.record.m_info.m_nPageCount = 0;
    o.page.Ask(CPage::kRefresh);
    std::vector<uint8_t> first;
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return !asked.empty(); });
        first = asked.front();
    }
    for (int i = 0; i < 5; ++i) {
        o.page.WakeUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(o.sends, 1);
    EXPECT_NE(o.page.m_dwThreadId, 0u);
    // The real answer, and the module parameters after it.
    CMes packet;
    o.onSend = [&](std::vector<uint8_t> body) {
        IapAnswer a = ScriptedOwner::AnswerTo(body);
        a.bError = true;
        a.nErrorCode = 7;
        o.page.OnAnswer(a, packet);
    };
    o.page.OnAnswer(ScriptedOwner::AnswerTo(first), packet);
    ASSERT_TRUE(WaitIdle(o.page));
    EXPECT_EQ(o.sends, 2);
    EXPECT_EQ(window.LastText(2), "Отладка: 1");
    EXPECT_TRUE(Contains(logs.ErrorLines(),
                         "Сообщение с обобщенными параметрами модуля IAP получено с ошибкой (7) Не выполнен предыдущий запрос"));
}

// Answers come from a receive thread of their own, as fast as it can, with a stale repeat
// of the previous acknowledgement in front of every real one.
TEST(PageHandoffConcurrency, FragmentsAnsweredFromAnotherThread)
{
    TestLogs logs;
    RecordingTaskWindow window;
    ScriptedOwner o;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::vector<uint8_t>> asked;
    bool stop = false;
    o.onSend = [&](std::vector<uint8_t> body) {
        std::lock_guard<std::mutex> g(m);
        asked.push_back(std::move(body));
        cv.notify_all();
    };
    std::thread receiver([&] {
        CMes packet;
        IapAnswer previous;
        for (;;) {
            std::vector<uint8_t> body;
            {
                std::unique_lock<std::mutex> g(m);
                cv.wait(g, [&] { return stop || !asked.empty(); });
                if (stop) return;
                body = std::move(asked.front());
                asked.pop_front();
            }
            const IapAnswer a = ScriptedOwner::AnswerTo(body);
            if (a.nKind == 4 && previous.nKind == 4) o.page.OnAnswer(previous, packet);
            o.page.OnAnswer(a, packet);
            previous = a;
        }
    });
    const int fragments = 1500;
    std::string image(static_cast<size_t>(fragments) * 32, '\x5A');
    WriteFile("big.bin", image);
    FirmwareEntry entry;
    entry.m_strLocalPath = "big.bin";
    entry.m_nSize = static_cast<int32_t>(image.size());
    o.record.m_info.m_pLoadEntry = &entry;
    o.page.Ask(CPage::kLoad);
    ASSERT_TRUE(WaitIdle(o.page, 60000));
    {
        std::lock_guard<std::mutex> g(m);
        stop = true;
        cv.notify_all();
    }
    receiver.join();
    // The descriptor answer is an empty packet: a distorted answer, after every fragment.
    EXPECT_EQ(window.LastText(2), "Отладка: 1");
    EXPECT_EQ(o.sends, fragments + 2) << "no fragment was sent twice";
}
}  // namespace
