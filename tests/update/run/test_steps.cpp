// The update steps driven pass by pass against devices of the fake network: each step's way to
// its final code, its failures with their log lines, and what is booked to which processor.
// What a device holds in the end is read from the simulated device itself.
#include "FirmwareServer.h"
#include "RunFixture.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {
const LiftAddress kLift(1, 0, 7, 1);
const char* const kPrefix = "ЖТ - 1:0:7:1";

class StepTest : public RunTest {
public:
    // The default simulated lift unit: answer format 2, version 2.1.3, class 12, platform 1,
    // type 9; page 1 active, page 2 empty.
    LiftDevice* Lift() { return AddLift(kLift); }
    FirmwareEntry* NewerForLift(const char* version = "3.0.0") { return AddEntry(12, 1, 9, version); }

    // Runs the pass's parts one by one until the device stands in `code`; the start button's
    // move from 46 with a selection to 187 is made on the way.
    bool DriveTo(UpdatableDevice* d, DeviceState code, int limitMs = 30000)
    {
        const std::function<void()> parts[] = {
            [&] { run.PumpInit(); },    [&] { run.PumpPageInit(); },   [&] { run.EvaluatePages(); },
            [&] { run.PumpErase(); },   [&] { run.PumpLoad(); },       [&] { run.PumpActivation(); },
            [&] { run.PumpReinit(); },  [&] { run.FetchNoted(); }};
        const uint64_t end = TickMs() + static_cast<uint64_t>(limitMs);
        while (TickMs() < end) {
            for (const auto& part : parts) {
                part();
                const DeviceState s = d->m_nState.load();
                if (s == code) return true;
                if (s == DeviceState::Initialised && d->m_pSelection.load()) {
                    StartUpdate(d);
                    if (code == DeviceState::PageInitWaiting) return true;
                }
                if (IsFinal(s)) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Passes until the device is final, the start button moving it on when it has an update.
    bool Finish(UpdatableDevice* d)
    {
        return PassUntil([&] {
            if (d->m_nState.load() == DeviceState::Initialised && d->m_pSelection.load()) StartUpdate(d);
            return IsFinal(d->m_nState.load());
        });
    }
    static bool IsFinal(DeviceState s)
    {
        const int c = static_cast<int>(s);
        return c % 17 != 0 && c % 19 != 0 && c % 23 != 0;
    }
    // What the start button does to a checked device.
    static void StartUpdate(Device* d)
    {
        d->m_nPrevState = d->m_nState.load();
        d->m_nState = DeviceState::PageInitWaiting;
    }
    // The simulated unit's next IAP request is answered with an error.
    void FailNextRequest(int liftIndex = 0)
    {
        Sim(liftIndex, [](SimDevice& s) { s.faults[s.iapRequests + 1] = SimFault{SimFault::Error, 6}; });
    }
    std::vector<uint8_t> SimPageData(int page, int liftIndex = 0)
    {
        return net.With([&] { return net.Lift(liftIndex).pages[page].data; });
    }
    int SimActivePage(int liftIndex = 0)
    {
        return net.With([&] { return net.Lift(liftIndex).activePage; });
    }
    static std::vector<uint8_t> Bytes(const FirmwareEntry* e) { return CachedBytes(e); }
};

TEST_F(StepTest, LiftUnitGoesThroughEveryStep)
{
    LiftDevice* d = Lift();
    d->m_hItem = 77;
    FirmwareEntry* e = NewerForLift();
    ASSERT_TRUE(DriveTo(d, DeviceState::Initialised));
    ASSERT_TRUE(PassUntil([&] { return d->m_pSelection.load() != nullptr; }));
    // Found, but waiting for the user's choice, however many passes follow.
    for (int i = 0; i < 3; ++i) Pass();
    EXPECT_EQ(d->m_nState, DeviceState::Initialised);
    EXPECT_EQ(window.UpdateRows(), 1u);
    EXPECT_EQ(window.TreeImages(), (std::vector<std::pair<uint64_t, int>>{{77, 4}}));
    EXPECT_EQ(window.LastText(d), "Есть обновление");

    StartUpdate(d);
    ASSERT_TRUE(Finish(d)) << window.LastText(d);
    EXPECT_EQ(d->m_nState, DeviceState::Succeeded) << window.LastText(d);
    EXPECT_EQ(d->m_nPrevState, DeviceState::Reinitialised);
    // Ground truth: the image is on page 2 and page 2 is active.
    EXPECT_EQ(SimPageData(2), Bytes(e));
    EXPECT_EQ(SimActivePage(), 2);

    const ProcessorUpdate& u = d->m_info.m_updates[0];
    EXPECT_EQ(u.m_nResult, DeviceState::NoFailure);
    EXPECT_EQ(u.m_pEntry, e);
    EXPECT_EQ(u.m_nTargetPage, 2);
    EXPECT_EQ(u.m_versionBefore.ToString(), "2.1.3") << "a format-2 unit's version before is its only version";
    EXPECT_EQ(u.m_versionNew.ToString(), "4.2.9") << "what the unit reports after the re-initialisation";
    EXPECT_FALSE(u.m_strTypeBefore.empty());
    EXPECT_EQ(u.m_strTypeAfter, d->m_info.GetTitle());
    for (int step : {ProcessorUpdate::PageInit, ProcessorUpdate::Load, ProcessorUpdate::Activate})
        EXPECT_GT(u.m_llTimes[step], 0) << step;
    EXPECT_EQ(e->m_nUseCount, 0);
    EXPECT_EQ(d->m_info.m_nFirstActivePage, 1);
    EXPECT_EQ(d->m_info.m_firstVersion.ToString(), "2.1.3");
    EXPECT_EQ(window.LastText(d), "Успешная инициализация после активации");
    EXPECT_EQ(window.Texts(d, RunWindow::kActivateTime).size(), 1u);
    EXPECT_EQ(window.Texts(d, RunWindow::kPageInitTime).size(), 2u) << "page initialisation and re-initialisation";

    const std::string p = kPrefix;
    for (const std::string& line :
         {p + " создан загрузчик.", p + " успешная инициализация, ",
          p + " с прошивкой 2.1.3 была найдена прошивка с версией 3.0.0, файл " + e->m_strUrl + ".",
          p + " инициализация страниц.", p + " успешная инициализация страниц, ", p + " загразука прошивки в 2.",
          p + " успешная загразука прошивки в 2, ", p + " активация 2.", p + " успешная активация 2, ",
          p + " ожидание инициализации после активации.", p + " повторная инициализация.",
          p + " успешная инициализация страниц после активации, ", p + " все операции завершины, 2,0,809,1,"})
        EXPECT_TRUE(EventLogged(line)) << line;
    EXPECT_EQ(logs.errors.load(), 0);
    EXPECT_EQ(net.Violations(), 0);
}

TEST_F(StepTest, NodeDeviceGoesThroughEveryStep)
{
    SetLocationSource(2);
    state.m_bNodeDevices = true;
    HubDevice* d = AddHub(HubAddress(1, 0, 2));
    SimHub(0, [](SimDevice& s) { s.hubType = 0; });  // "ФРМ", class 1, type 1, platform 1; version 0.4.7
    FirmwareEntry* e = AddEntry(1, 1, 1, "0.5.0", 1);
    ASSERT_TRUE(Finish(d)) << window.LastText(d);
    EXPECT_EQ(d->m_nState, DeviceState::Succeeded) << window.LastText(d);
    EXPECT_EQ(net.With([&] { return net.Hub(0).pages[2].data; }), Bytes(e));
    EXPECT_EQ(net.With([&] { return net.Hub(0).activePage; }), 2);
    EXPECT_EQ(d->m_info.m_updates[1].m_pEntry, e);
    EXPECT_EQ(d->m_info.m_updates[1].m_nResult, DeviceState::NoFailure);
    // Node devices write the lift-unit texts in the initialisation, their own type elsewhere.
    EXPECT_TRUE(EventLogged("ЖТ - 1:0:2 создан загрузчик."));
    EXPECT_TRUE(EventLogged("Узловое устройство - 1:0:2 с прошивкой 0.0.4.7 была найдена прошивка с версией 0.5.0"));
    EXPECT_TRUE(EventLogged("ФРМ - 1:0:2 успешная активация 2, "));
    EXPECT_TRUE(EventLogged("ФРМ - 1:0:2 все операции завершины, 3,2,809,1,"));
}

TEST_F(StepTest, TwoProcessorsAreUpdatedInTurnEachWithItsOwnRecord)
{
    LiftDevice* d = Lift();
    // Per-processor answers: class 20 on platform 2, type 0x123; processors in slots 1 and 2.
    // Every answer takes a little while, so that every command's own time is above 0.
    Sim(0, [](SimDevice& s) {
        s.format = 3;
        s.cpus = {{1, 1, 1, 0, 0}, {2, 1, 5, 0, 0}};
        s.pageCount = 3;
        s.latencyMs = 2;
    });
    FirmwareEntry* first = AddEntry(20, 2, 0x123, "1.1.0", 1);
    FirmwareEntry* second = AddEntry(20, 2, 0x123, "5.2.0", 2);
    ASSERT_TRUE(Finish(d)) << window.LastText(d);
    EXPECT_EQ(d->m_nState, DeviceState::Succeeded) << window.LastText(d);
    EXPECT_EQ(SimPageData(2), Bytes(first));
    EXPECT_EQ(SimPageData(3), Bytes(second));
    EXPECT_EQ(SimActivePage(), 3);
    const auto& u = d->m_info.m_updates;
    EXPECT_EQ(u[1].m_nTargetPage, 2);
    EXPECT_EQ(u[2].m_nTargetPage, 3);
    // Each processor's page initialisation, load and activation are booked to its own record.
    for (int slot : {1, 2}) {
        for (int step : {ProcessorUpdate::PageInit, ProcessorUpdate::Load, ProcessorUpdate::Activate})
            EXPECT_GT(u[slot].m_llTimes[step], 0) << slot << " " << step;
        EXPECT_EQ(u[slot].m_nResult, DeviceState::NoFailure);
    }
    // A re-initialisation may take no time at all (its probe finds an answer on its way): its
    // record shows in the column it shares with the page initialisation, in turn.
    const auto column = window.Texts(d, RunWindow::kPageInitTime);
    ASSERT_EQ(column.size(), 4u);
    for (int slot : {1, 2}) {
        EXPECT_EQ(column[2 * (slot - 1)], Format("%d мс.", int(u[slot].m_llTimes[ProcessorUpdate::PageInit])));
        EXPECT_EQ(column[2 * (slot - 1) + 1], Format("%d мс.", int(u[slot].m_llTimes[ProcessorUpdate::Reinit])));
    }
    EXPECT_EQ(u[1].m_versionBefore.ToString(), "1.0.0");
    EXPECT_EQ(u[2].m_versionBefore.ToString(), "5.0.0");
    // Above slot 1 the re-initialisation leaves the entry's version and no title after.
    EXPECT_EQ(u[2].m_versionNew.ToString(), "5.2.0");
    EXPECT_TRUE(u[2].m_strTypeAfter.empty());
    EXPECT_FALSE(u[1].m_strTypeAfter.empty());
    EXPECT_EQ(u[0].m_llTimes[ProcessorUpdate::PageInit], 0);
    EXPECT_TRUE(EventLogged("ЖТ - 1:0:7:1 существует прошивка для следующего процессора."));
    // First seen once, at the first page initialisation.
    EXPECT_EQ(d->m_info.m_nFirstActivePage, 1);
}

TEST_F(StepTest, SecondProcessorsPageInitFailureIsItsOwn)
{
    LiftDevice* d = Lift();
    Sim(0, [](SimDevice& s) {
        s.format = 3;
        s.cpus = {{1, 1, 1, 0, 0}, {2, 1, 5, 0, 0}};
        s.pageCount = 3;
    });
    AddEntry(20, 2, 0x123, "1.1.0", 1);
    AddEntry(20, 2, 0x123, "5.2.0", 2);
    ASSERT_TRUE(DriveTo(d, DeviceState::PageInitWaiting));
    ASSERT_TRUE(DriveTo(d, DeviceState::ReinitWaiting));
    ASSERT_TRUE(DriveTo(d, DeviceState::PageInitWaiting));
    FailNextRequest();
    ASSERT_TRUE(Finish(d));
    EXPECT_EQ(d->m_nState, DeviceState::Failed);
    EXPECT_EQ(d->m_info.m_updates[2].m_nResult, DeviceState::PageInitialising);
    EXPECT_EQ(d->m_info.m_updates[1].m_nResult, DeviceState::NoFailure);
}

TEST_F(StepTest, NvramQuestionRefusedFailsTheActivation)
{
    LiftDevice* d = Lift();
    Sim(0, [](SimDevice& s) { s.nvram = 0x55; });
    NewerForLift();
    boxes.Answer(IDNO);
    ASSERT_TRUE(Finish(d));
    EXPECT_EQ(d->m_nState, DeviceState::Failed);
    EXPECT_EQ(d->m_info.m_updates[0].m_nResult, DeviceState::Activating);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("(NVRAM)"), std::string::npos) << boxes.Texts()[0];
    EXPECT_EQ(SimActivePage(), 1) << "nothing was activated";
}

TEST_F(StepTest, NvramQuestionWaivedByTheCheckBox)
{
    LiftDevice* d = Lift();
    Sim(0, [](SimDevice& s) { s.nvram = 0x55; });
    NewerForLift();
    state.m_bIgnoreNvram = true;
    ASSERT_TRUE(Finish(d));
    EXPECT_EQ(d->m_nState, DeviceState::Succeeded);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(SimActivePage(), 2);
}

TEST_F(StepTest, EraseWaitsForItsCheckBox)
{
    LiftDevice* d = Lift();
    Sim(0, [](SimDevice& s) {
        s.pages[2].state = 0xAA;
        s.pages[2].data.assign(32, 7);
    });
    FirmwareEntry* e = NewerForLift();
    state.m_bErasePage = false;
    ASSERT_TRUE(DriveTo(d, DeviceState::EraseWaiting));
    EXPECT_EQ(window.LastText(d), "Ожидает очистки страницы");
    for (int i = 0; i < 5; ++i) Pass();
    EXPECT_EQ(d->m_nState, DeviceState::EraseWaiting);
    state.m_bErasePage = true;
    ASSERT_TRUE(Finish(d));
    EXPECT_EQ(d->m_nState, DeviceState::Succeeded) << window.LastText(d);
    // The erased page is the load's target.
    EXPECT_EQ(d->m_info.m_updates[0].m_nTargetPage, 2);
    EXPECT_EQ(SimPageData(2), Bytes(e));
    EXPECT_EQ(SimActivePage(), 2);
    EXPECT_TRUE(EventLogged("ЖТ - 1:0:7:1 очистка страницы 2."));
    EXPECT_TRUE(EventLogged("ЖТ - 1:0:7:1 успешная очистка страницы 2, "));
}

// A collect that comes late (the worker held up elsewhere) books the command's own time, not
// the time until the collect.
TEST_F(StepTest, ALateCollectBooksTheCommandsOwnTime)
{
    LiftDevice* d = Lift();
    NewerForLift();
    constexpr int kLateMs = 400;
    // Starts, waits for the command's end, waits on, collects: the longest time the command can
    // have taken.
    const auto late = [&](const std::function<void()>& start, int page, const std::function<void()>& collect) {
        const uint64_t before = TickMs();
        start();
        EXPECT_TRUE(Eventually([&] { return PageIdle(d, page); }, 10000));
        const uint64_t ended = TickMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(kLateMs));
        collect();
        return static_cast<int64_t>(ended - before);
    };
    const int64_t init = late([&] { run.StartInit(); }, 0, [&] { run.CollectInit(); });
    ASSERT_EQ(d->m_nState, DeviceState::Initialised);
    const int64_t booked = d->m_info.m_updates[0].m_llTimes[ProcessorUpdate::Init];
    EXPECT_LE(booked, init);
    EXPECT_EQ(window.LastText(d, RunWindow::kInitTime), Format("%d мс.", int(booked)));
    EXPECT_TRUE(EventLogged(Format("ЖТ - 1:0:7:1 успешная инициализация, %d мс.", int(booked))));

    ASSERT_TRUE(DriveTo(d, DeviceState::LoadWaiting));
    const int64_t load = late([&] { run.StartLoad(); }, 2, [&] { run.CollectLoad(); });
    ASSERT_EQ(d->m_nState, DeviceState::ActivateWaiting) << window.LastText(d);
    const int64_t loadBooked = d->m_info.m_updates[0].m_llTimes[ProcessorUpdate::Load];
    EXPECT_LE(loadBooked, load);
    EXPECT_EQ(window.LastText(d, RunWindow::kLoadTime), Format("%d мс.", int(loadBooked)));
}

// Units that share an image the server does not have: one fetch (its three attempts) settles
// them all, each ends in 811 with its own line and its flash untouched; a unit of another
// image is updated meanwhile.
TEST_F(StepTest, OneFetchSettlesEveryUnitOfAnImage)
{
    ClearProxyEnvironment();
    const std::string gone = "/upload/firmware/gone.bin";
    FirmwareServer server(std::map<std::string, std::string>{{gone, "404"}});
    ASSERT_TRUE(server.Started());
    std::vector<LiftDevice*> sharing;
    for (int um = 0; um < 3; ++um) sharing.push_back(AddLift(LiftAddress(1, um, 7, 1)));
    LiftDevice* other = AddLift(LiftAddress(1, 5, 7, 1));
    Sim(3, [](SimDevice& s) { s.typeCode = 11; });
    FirmwareEntry* missing = NewerForLift();
    missing->m_strUrl = server.Url(gone);
    FirmwareEntry* own = AddEntry(12, 1, 11, "3.0.0");
    std::vector<LiftDevice*> all = sharing;
    all.push_back(other);
    ASSERT_TRUE(PassUntil([&] {
        bool final = true;
        for (LiftDevice* d : all) {
            if (d->m_nState.load() == DeviceState::Initialised && d->m_pSelection.load()) StartUpdate(d);
            final = final && IsFinal(d->m_nState.load());
        }
        return final;
    }));
    EXPECT_EQ(server.Requests().size(), 3u) << "one fetch of three attempts";
    for (size_t i = 0; i < sharing.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sharing[i]->m_nState, DeviceState::NotUpdatable);
        EXPECT_EQ(sharing[i]->m_nPrevState, DeviceState::LoadWaiting);
        EXPECT_EQ(window.LastText(sharing[i]), "Не скачался файл прошивки");
        EXPECT_TRUE(SimPageData(2, int(i)).empty());
        EXPECT_EQ(SimActivePage(int(i)), 1);
    }
    const auto events = logs.EventLines();
    EXPECT_EQ(std::count(events.begin(), events.end(), "Не скачался файл прошивки для лифтового блока " + missing->m_strUrl),
              3);
    const auto errors = logs.ErrorLines();
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& l) { return l.rfind("После нескольких попыток", 0) == 0; }),
              1);
    EXPECT_EQ(other->m_nState, DeviceState::Succeeded) << window.LastText(other);
    EXPECT_EQ(SimPageData(2, 3), Bytes(own));
    for (FirmwareEntry* e : catalog.m_entries) EXPECT_EQ(e->m_nUseCount, 0);
}

struct FaultCase {
    const char* name;
    std::function<void(StepTest&)> setUp;  // before the run
    DeviceState stopAt;                     // where the fault is applied; 0: none
    std::function<void(StepTest&)> fault;
    DeviceState final;
    int resultSlot;
    DeviceState result;  // of ProcessorUpdate resultSlot
    std::string line;    // in the event log, after the prefix
    std::string status;  // last status text; empty: not checked
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class StepFaultTest : public StepTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(StepFaultTest, EndsInItsFinalCode)
{
    const FaultCase& c = GetParam();
    LiftDevice* d = Lift();
    if (c.setUp) c.setUp(*this);
    if (catalog.m_entries.empty()) NewerForLift();
    if (c.stopAt != DeviceState(0)) {
        ASSERT_TRUE(DriveTo(d, c.stopAt)) << window.LastText(d);
        c.fault(*this);
    }
    ASSERT_TRUE(Finish(d));
    EXPECT_EQ(d->m_nState, c.final) << window.LastText(d);
    EXPECT_EQ(d->m_info.m_updates[c.resultSlot].m_nResult, c.result);
    EXPECT_TRUE(EventLogged(c.line)) << c.line;
    if (c.final == DeviceState::NeedsAttention) {
        EXPECT_FALSE(d->GetAttention().empty());
    }
    if (!c.status.empty()) {
        EXPECT_EQ(window.LastText(d), c.status);
    }
    for (FirmwareEntry* e : catalog.m_entries) EXPECT_EQ(e->m_nUseCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StepFaultTest,
    testing::Values(
        FaultCase{"ProbeFails", [](StepTest& t) { t.Sim(0, [](SimDevice& s) { s.silent = true; }); }, DeviceState(0),
                  nullptr, DeviceState::Failed, 0, DeviceState::Initialising, "ЖТ - 1:0:7:1 ошибка инициализации, ", ""},
        FaultCase{"NothingNewer", [](StepTest& t) { t.NewerForLift("2.1.3"); }, DeviceState(0), nullptr,
                  DeviceState::NotUpdatable, 0, DeviceState::NoFailure, "ЖТ - 1:0:7:1 с прошивкой 2.1.3 не найдена новая прошивка.",
                  "Нет обновлений"},
        FaultCase{"PageInitFails", nullptr, DeviceState::PageInitWaiting, [](StepTest& t) { t.FailNextRequest(); },
                  DeviceState::Failed, 0, DeviceState::PageInitialising, "ЖТ - 1:0:7:1 ошибка инициализации страниц, ", ""},
        FaultCase{"UpdateBannedType",
                  [](StepTest& t) {
                      t.Sim(0, [](SimDevice& s) { s.typeCode = 18; });
                      t.AddEntry(12, 1, 18, "3.0.0");
                  },
                  DeviceState(0), nullptr, DeviceState::Failed, 0, DeviceState::PageInitWaiting, "ЖТ - 1:0:7:1 запрет обновления.",
                  "Инициализация страниц"},
        FaultCase{"BootLoaderActive",
                  [](StepTest& t) {
                      t.Sim(0, [](SimDevice& s) {
                          s.activePage = 0;
                          s.pages[0].image = {0x0335, {5, 1, 3}};  // platform 2
                      });
                      t.AddEntry(12, 2, 9, "6.0.0");
                  },
                  DeviceState(0), nullptr, DeviceState::NeedsAttention, 0, DeviceState::NoFailure, "ЖТ - 1:0:7:1 активен загрузчик.",
                  "Активирован загрузчик"},
        FaultCase{"EraseFails", [](StepTest& t) { t.Sim(0, [](SimDevice& s) { s.pages[2].state = 0xAA; }); },
                  DeviceState::EraseWaiting, [](StepTest& t) { t.FailNextRequest(); }, DeviceState::Failed, 0,
                  DeviceState::Erasing, "ЖТ - 1:0:7:1 ошибка очистки страниы 2, ", ""},
        // A single page, and it is the active one: nothing to erase, nothing sent.
        FaultCase{"NothingToErase", [](StepTest& t) { t.Sim(0, [](SimDevice& s) { s.pageCount = 1; }); },
                  DeviceState(0), nullptr, DeviceState::Failed, 0, DeviceState::Erasing,
                  "ЖТ - 1:0:7:1 ошибка очистки страниы -1, 0 мс.", "Очистка страницы"},
        // The cache cannot provide the image (its URL names no file): no use count is taken.
        FaultCase{"ImageNotInTheCache",
                  [](StepTest& t) { t.NewerForLift()->m_strUrl = "http://firmware.test/upload/firmware/"; },
                  DeviceState(0), nullptr, DeviceState::NotUpdatable, 0, DeviceState::NoFailure,
                  "Не скачался файл прошивки для лифтового блока http://firmware.test/upload/firmware/",
                  "Не скачался файл прошивки"},
        FaultCase{"LoadFails", nullptr, DeviceState::LoadWaiting, [](StepTest& t) { t.FailNextRequest(); },
                  DeviceState::Failed, 0, DeviceState::Loading, "ЖТ - 1:0:7:1 ошибка загрузки прошивки в 2, ", ""},
        FaultCase{"ActivationFails", nullptr, DeviceState::ActivateWaiting, [](StepTest& t) { t.FailNextRequest(); },
                  DeviceState::Failed, 0, DeviceState::Activating, "ЖТ - 1:0:7:1 ошибка активации 2, ", ""},
        FaultCase{"ReinitFails", nullptr, DeviceState::ReinitWaiting,
                  [](StepTest& t) {
                      t.Sim(0, [](SimDevice& s) { s.silent = true; });
                      // A status answer still on its way from before the silence (a probe resent
                      // on a loaded machine) would answer the re-initialisation's probe.
                      std::this_thread::sleep_for(std::chrono::milliseconds(2 * FastTiming().nProbeWaitMs));
                  },
                  DeviceState::Failed, 0,
                  DeviceState::Reinitialising, "ЖТ - 1:0:7:1 ошибка инициализации страниц после активации, ", ""},
        FaultCase{"TypeChangedByTheActivation", nullptr, DeviceState::ReinitWaiting,
                  [](StepTest& t) { t.Sim(0, [](SimDevice& s) { s.typeCode = 11; }); }, DeviceState::NeedsAttention, 0,
                  DeviceState::NoFailure, "ЖТ - 1:0:7:1, изменился тип устройства после активации. Был ",
                  "Изменился тип устройства после активации"},
        FaultCase{"NoActivationChosen", [](StepTest& t) { t.state.m_bActivate = false; }, DeviceState(0), nullptr,
                  DeviceState::Succeeded, 0, DeviceState::NoFailure, "ЖТ - 1:0:7:1 операции завершены, активации нет, 2,0,809,",
                  "Успешная загрузка прошивки"}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });
}  // namespace
