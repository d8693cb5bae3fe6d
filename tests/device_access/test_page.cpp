// A page driven by a scripted owner instead of a loader: the answer hand-off, wake-ups that
// are not answers, and the running mark.
#include "ErrorXML.h"
#include "IapCodec.h"
#include "NamedLock.h"
#include "Mes.h"
#include "PageFixture.h"
#include "Slot.h"

#include <atomic>
#include <barrier>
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

// Module parameters as a node device sends them: boot hw 3, sw 7, 8 pages, page 2 active.
CMes ModuleParamsPacket()
{
    const uint8_t s[] = {0x01, 0x13, 0x3F, 0x3F, 0x00, 14, 0x01, 0x01, 0, 0, 0, 0x03, 0x1C, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00};
    CMes m;
    EXPECT_TRUE(m.SetSymbols(static_cast<int>(sizeof s), s));
    return m;
}

// The receive side reaches a page that has never run a command: nothing of it waits, yet the
// page table takes what the unasked answer says, and the page's first command starts clean.
TEST_F(PageTestWithOwner, NeverUsedPageIsReachedFromTheReceiveSideFirst)
{
    IapTiming t = FastTiming();
    t.nRequestWaitMs = 60;
    ScriptedOwner o(t);
    o.page.SetNumber(0);
    IapAnswer params;
    params.nKind = kIapModuleParams;
    o.page.OnProbeAnswer();
    o.page.OnIncompleteStatus();
    o.page.WakeUp();
    o.page.OnIncompleteAnswer(params);
    o.page.OnAnswer(params, ModuleParamsPacket());
    const LiftUpdateInfo& info = o.record.m_info;
    EXPECT_EQ(info.m_nPageCount, 8);
    EXPECT_EQ(info.m_nActivePage, 2);
    EXPECT_EQ(info.GetPage(0).m_strHw, "3");
    EXPECT_EQ(info.GetPage(0).m_strSw, "7");
    EXPECT_EQ(o.page.GetChannel(), 0) << "a page that never sent takes probe answers";
    EXPECT_FALSE(o.page.IsLocked());
    o.page.Unlock();
    o.page.Join();
    // None of the marks above answers its first request: every try goes out.
    o.record.m_info.m_nPageCount = 0;
    o.page.Ask(CPage::kRefresh);
    ASSERT_TRUE(WaitIdle(o.page));
    EXPECT_EQ(o.sends, t.nRequestAttempts);
    EXPECT_EQ(window.LastText(2), "Нет ответа на запрос состояния страниц");
}

// A page's working state is made by whichever thread needs it first; the others must find
// that same one.
class PageWorkConcurrency : public PageTest {};

TEST_F(PageWorkConcurrency, TwoLockersOfAFreshPageFindOneLock)
{
    ScriptedOwner o;
    for (int round = 0; round < 200; ++round) {
        CPage page;
        page.SetOwner(&o);
        page.SetNumber(1 + round % 8);
        std::barrier sync(2);
        std::atomic<int> won{0};
        auto lock = [&] {
            sync.arrive_and_wait();
            if (page.Lock()) ++won;
        };
        std::thread other(lock);
        lock();
        other.join();
        ASSERT_EQ(won.load(), 1) << round;
        ASSERT_TRUE(page.IsLocked()) << round;
        page.Unlock();
        // Nothing of a second state keeps the name taken.
        NamedLock free(page.GetLockName());
        ASSERT_TRUE(free.TryLock()) << round;
    }
}

TEST_F(PageWorkConcurrency, CommandStartedWhileTheReceiveSideAnswersAFreshPage)
{
    ScriptedOwner o;
    for (int round = 0; round < 50; ++round) {
        CPage page;
        page.SetOwner(&o);
        page.SetNumber(0);
        std::atomic<bool> stop{false};
        std::thread receiveSide([&] {
            while (!stop) {
                page.GetChannel();
                page.WakeUp();
                page.OnProbeAnswer();
            }
        });
        page.Ask(CPage::kProbe);
        const bool idle = WaitIdle(page);
        stop = true;
        receiveSide.join();
        ASSERT_TRUE(idle) << round;
        ASSERT_EQ(o.record.m_info.m_bFailed, 0) << round << " " << window.LastText(2);
    }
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
