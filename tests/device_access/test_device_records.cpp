/*
 * Tests the device records and their addresses: how lift and node addresses print and order, the
 * direct-number form, ids in creation order, initial field values, how processor-update and
 * page-row storage behaves, state and type names, the multi-line description and the one-line
 * dump. Most tests build a record on the stack, set its fields directly and compare a returned
 * string or value with a literal. RecordingMessageBoxes captures message boxes. The UiBridge set
 * up by a test decides whether a box for an unknown name is shown at once or is posted and logged.
 * A parameterised suite runs that check once per bridge setting.
 */
#include "FirmwareEntry.h"
#include "FirmwareSelection.h"
#include "HubAddress.h"
#include "HubDevice.h"
#include "KavrexException.h"
#include "LiftAddress.h"
#include "LiftDevice.h"
#include "LinkToDevice.h"
#include "TestServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {
// Builds a Version by assigning text to a default one, so tests can write versions as literals
// such as "1.2.3".
Version Parsed(const std::string& text)
{
    Version v;
    v = text;
    return v;
}

// A window's bridge seen from a thread other than the window's.
class OtherThreadBridge : public UiBridge {
public:
    // Registers itself as the UI bridge for its lifetime and clears the registration on
    // destruction, so it must not outlive its test.
    OtherThreadBridge() { SetUiBridge(this); }
    ~OtherThreadBridge() override { SetUiBridge(nullptr); }
    // Post runs the call at once and Send returns 0 without running it. IsGuiThread returning
    // false makes the record code treat every caller as off the window thread.
    void Post(std::function<void()> fn) override { fn(); }
    int Send(std::function<int()>) override { return 0; }
    bool IsGuiThread() const override { return false; }
};

TEST(AddressTest, TextsAndDefaults)
{
    // A default address prints every part as -1, joined by colons.
    EXPECT_EQ(LiftAddress().ToString(), "-1:-1:-1:-1");
    EXPECT_EQ(LiftAddress(1, 2, 3, 4).ToString(), "1:2:3:4");
    EXPECT_EQ(HubAddress().ToString(), "-1:-1:-1");
    EXPECT_EQ(HubAddress(65541, 0, 7).ToString(), "65541:0:7");
}

TEST(AddressTest, LiftAddressesOrderNumberByNumber)
{
    // Each pair is (smaller, larger), compared part by part from the subnet down. So 1:2:3:4 is
    // below 1:2:4:0 because the slot decides before the address, and a -1 subnet is below 0
    // whatever the later parts are.
    const std::pair<LiftAddress, LiftAddress> ordered[] = {
        {{1, 2, 3, 4}, {1, 2, 4, 0}}, {{1, 2, 3, 4}, {1, 2, 3, 5}}, {{-1, 9, 9, 9}, {0, 0, 0, 0}}, {{1, 9, 9, 9}, {2, 0, 0, 0}}};
    for (const auto& [a, b] : ordered) {
        EXPECT_TRUE(a < b) << a.ToString() << " " << b.ToString();
        EXPECT_TRUE(b > a) << a.ToString() << " " << b.ToString();
        // Checks the reverse relations and equality too, so that <, > and == agree on every pair.
        EXPECT_FALSE(b < a || a > b || a == b) << a.ToString() << " " << b.ToString();
    }
    const LiftAddress a(1, 2, 3, 4), same(1, 2, 3, 4);
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a < same || a > same);
}

TEST(AddressTest, HubAddressesOrderNumberByNumber)
{
    EXPECT_TRUE(HubAddress(1, 2, 3) < HubAddress(1, 3, 0));
    EXPECT_TRUE(HubAddress(1, 2, 3) < HubAddress(2, -1, -1));
    EXPECT_FALSE(HubAddress(1, 2, 3) < HubAddress(1, 2, 3));
}

TEST(AddressTest, DirectNumberForm)
{
    // For a direct number d above 0 the expected result is (d + base, 0, old subnet, old node).
    // For example 7:1:2:3 with d = 5 becomes (5 + base):0:7:1, and the old slot and address are
    // dropped. A d of 0 or -1 leaves the address as it is. An address whose subnet already equals
    // d + base is kept whole.
    const int32_t base = LiftAddress::kDirectSubNetBase;
    struct Case {
        LiftAddress given;
        int32_t direct;
        bool fits;
        LiftAddress expected;
    } cases[] = {
        {{7, 1, 2, 3}, 5, true, {5 + base, 0, 7, 1}},
        {{5 + base, 1, 2, 3}, 5, true, {5 + base, 1, 2, 3}},  // already in the direct form
        {{7, 1, 2, 3}, 0, true, {7, 1, 2, 3}},
        {{7, 1, 2, 3}, -1, true, {7, 1, 2, 3}},
        {{7, 1, 2, 3}, INT32_MAX - base, true, {INT32_MAX, 0, 7, 1}},
        {{7, 1, 2, 3}, INT32_MAX - base + 1, false, {}},
        {{7, 1, 2, 3}, INT32_MAX, false, {}},
    };
    for (const Case& c : cases) {
        // Every part of out starts at -5, so a false return can be seen to leave out untouched.
        // INT32_MAX - base is the largest d whose sum still fits in int32_t.
        LiftAddress out(-5, -5, -5, -5);
        EXPECT_EQ(LiftAddress::ApplyDirectNumber(c.given, c.direct, out), c.fits) << c.direct;
        if (c.fits) EXPECT_EQ(out, c.expected) << c.direct << " " << out.ToString();
        else EXPECT_EQ(out, LiftAddress(-5, -5, -5, -5)) << c.direct;
    }
}

TEST(DeviceRecordTest, IdsCountFromOneInCreationOrder)
{
    // A fresh process, so that no record was made before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Ids come from one counter shared by the lift, node and link records, so the first ids can
    // only be seen in a fresh process. The threadsafe death-test style re-runs the test binary for
    // the child instead of forking the current state.
    EXPECT_EXIT(
        {
            LiftDevice first;
            HubDevice second;
            LinkToDevice third(&first, 1);
            std::exit(first.m_nId == 1 && second.m_nId == 2 && third.m_nId == 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Earlier tests have already made records in this process, so here only the step of one
    // between consecutive ids is checked.
    LiftDevice a;
    HubDevice b;
    EXPECT_EQ(b.m_nId, a.m_nId + 1);
}

TEST(DeviceRecordTest, InitialValues)
{
    LiftDevice lift;
    HubDevice hub;
    LinkToDevice link(&hub, 4);

    // A node record starts with the Frm kind, and only nodes are checked for answer format 1
    // below.
    EXPECT_EQ(lift.m_nKind, DeviceKind::Lift);
    EXPECT_EQ(hub.m_nKind, DeviceKind::Frm);
    EXPECT_EQ(link.m_nKind, DeviceKind::Link);
    EXPECT_EQ(link.m_pDevice, &hub);
    EXPECT_EQ(link.m_nProcessor, 4);
    EXPECT_EQ(link.m_nSource, DeviceSource::Undefined);
    EXPECT_EQ(hub.m_info.m_nAnswerFormat, 1);
    // Both updatable kinds share these defaults, checked through the common base.
    for (const UpdatableDevice* d : {static_cast<const UpdatableDevice*>(&lift), static_cast<const UpdatableDevice*>(&hub)}) {
        EXPECT_EQ(d->m_nState, DeviceState::InitWaiting);
        EXPECT_EQ(d->m_hItem, 0u);
        EXPECT_EQ(d->m_nSource, DeviceSource::Undefined);
        EXPECT_EQ(d->GetAttention(), "");
        EXPECT_EQ(d->m_pSelection.load(), nullptr);
        EXPECT_EQ(d->m_nProcessor, -1);
        EXPECT_EQ(d->m_bGgs, 0);
        const LiftUpdateInfo& i = d->m_info;
        EXPECT_EQ(i.m_nFirstActivePage, -1);
        EXPECT_EQ(i.m_nActivePage, -1);
        EXPECT_EQ(i.m_nPageCount, -1);
        EXPECT_EQ(i.m_liftAddress, LiftAddress());
        EXPECT_EQ(i.m_hubAddress.SubNet, -1);
        EXPECT_EQ(i.m_nDirectNumber, 0);
        EXPECT_EQ(i.m_nClass, 0);
        EXPECT_EQ(i.m_nLocalization, 0);
        EXPECT_EQ(i.m_nTargetPage, 0);
        EXPECT_EQ(i.m_nMode, 0);
        EXPECT_EQ(i.m_bFailed, 0);
        EXPECT_EQ(i.m_bNvram, 0);
        EXPECT_EQ(i.m_pLoadEntry, nullptr);
        EXPECT_EQ(i.GetVersion().ToString(), "0.0.0");
        EXPECT_EQ(i.GetPage(0).m_nState, 0);
        for (const ProcessorUpdate& u : i.m_updates) {
            EXPECT_EQ(u.m_nResult, DeviceState::NoFailure);
            EXPECT_EQ(u.m_nTargetPage, -1);
            EXPECT_EQ(u.m_pEntry, nullptr);
            for (int64_t t : u.m_llTimes) EXPECT_EQ(t, 0);
        }
        for (int p = 0; p < LiftUpdateInfo::kProcessors; ++p) EXPECT_EQ(i.GetCpuVersion(p).m_nFlag, 0);
    }
    EXPECT_EQ(lift.m_pLoader.load(), nullptr);
    EXPECT_EQ(hub.m_pLoader.load(), nullptr);
}

// The update records of the processor slots are made on their first write; before it and past
// the last slot a read gives the empty record.
TEST(DeviceRecordTest, ProcessorUpdatesMadeOnFirstWrite)
{
    // Slots at both ends and one between, each on a fresh record, so no earlier write leaks in.
    for (const size_t slot : {size_t(0), size_t(7), size_t(14)}) {
        SCOPED_TRACE(slot);
        LiftDevice lift;
        ProcessorUpdates& u = lift.m_info.m_updates;
        // read is a const view of the same object. Has and the const operator[] never create a
        // record, while the non-const operator[] creates one on first use.
        const ProcessorUpdates& read = u;
        EXPECT_FALSE(read.Has(slot));
        EXPECT_EQ(read[slot].m_nTargetPage, -1);
        EXPECT_EQ(read[slot].m_strTypeBefore, "");
        u[slot].m_nTargetPage = 3;
        u[slot].m_llTimes[ProcessorUpdate::Load] = 1200;
        u[slot].m_strTypeBefore = "ЖТ-11";
        EXPECT_TRUE(read.Has(slot));
        EXPECT_EQ(&read[slot], &u[slot]) << "one record, whichever way it is reached";
        int index = 0, made = 0;
        // Iteration visits every slot, made or not, and unmade slots read as the empty record.
        // made counts any record that reading created, and it must stay zero.
        for (const ProcessorUpdate& p : read) {
            if (index++ == int(slot)) {
                EXPECT_EQ(p.m_nTargetPage, 3);
                EXPECT_EQ(p.m_llTimes[ProcessorUpdate::Load], 1200);
                EXPECT_EQ(p.m_strTypeBefore, "ЖТ-11");
            } else {
                made += read.Has(size_t(index - 1));
                EXPECT_EQ(p.m_nTargetPage, -1);
            }
        }
        EXPECT_EQ(index, LiftUpdateInfo::kProcessors);
        EXPECT_EQ(made, 0) << "reading made no record";
    }
    LiftDevice lift;
    ProcessorUpdates& u = lift.m_info.m_updates;
    // Past the last slot the non-const operator[] throws std::out_of_range instead of creating a
    // record, while the const one still returns the empty record.
    EXPECT_THROW(u[LiftUpdateInfo::kProcessors], std::out_of_range) << "never a write past the last slot";
    EXPECT_EQ(static_cast<const ProcessorUpdates&>(u)[LiftUpdateInfo::kProcessors].m_nTargetPage, -1);
}

// Page rows and processor versions read as empty before their first write, and a page or slot
// outside the record is neither read nor stored.
TEST(DeviceRecordTest, PageRowsAndProcessorVersionsOutsideTheRecord)
{
    LiftDevice lift;
    LiftUpdateInfo& i = lift.m_info;
    // The page count is 3, yet row 8 is stored below. The stored range is pages 0 to 8,
    // independent of m_nPageCount, and -1, 9 and 100 fall outside it.
    i.m_nPageCount = 3;
    for (const PageRow& row : i.GetPages()) EXPECT_EQ(row.m_nState, 0);
    EXPECT_EQ(i.FindFreePage(), -1) << "no row read yet: no page is known to be empty";
    EXPECT_EQ(i.GetCpuVersion(14).m_nFlag, 0);

    for (const int page : {-1, 9, 100}) {
        i.SetPage(page, {"4096", "1", "2", "OUT", 2});
        EXPECT_EQ(i.GetPage(page).m_strName, "") << page;
    }
    for (const PageRow& row : i.GetPages()) EXPECT_EQ(row.m_strName, "") << "nothing stored beside the rows";
    // Processor versions take slots 0 to 14. Writes to -1 or 15 are dropped and reads there give
    // the empty version.
    for (const int slot : {-1, 15}) {
        i.SetCpuVersion(slot, {7, Parsed("1.2.3")});
        EXPECT_EQ(i.GetCpuVersion(slot).m_nFlag, 0) << slot;
    }

    i.SetPage(8, {"8192", "1", "2", "LAST", 3});
    // Once row 2 is written as an empty page FindFreePage reports it. Unread rows are never
    // reported as free.
    i.SetPage(2, {"Пустая", "0", "0", "", 2});
    EXPECT_EQ(i.GetPage(8).m_strName, "LAST");
    EXPECT_EQ(i.GetPages()[8].m_nState, 3);
    EXPECT_EQ(i.GetPage(1).m_nState, 0) << "the other rows stay unread";
    EXPECT_EQ(i.FindFreePage(), 2);
    i.SetCpuVersion(14, {7, Parsed("1.2.3")});
    EXPECT_EQ(i.GetCpuVersion(14).m_nFlag, 7);
    EXPECT_EQ(i.GetCpuVersion(14).m_version.ToString(), "1.2.3");
    EXPECT_EQ(i.GetCpuVersion(0).m_nFlag, 0);
}

TEST(DeviceRecordTest, AddressTexts)
{
    struct Case {
        int32_t direct;
        const char* text;
    } cases[] = {{25, "25"}, {0, "1:2:3:4"}, {-1, "1:2:3:4"}};
    for (const Case& c : cases) {
        LiftDevice lift;
        lift.m_info.m_liftAddress = LiftAddress(1, 2, 3, 4);
        lift.m_info.m_nDirectNumber = c.direct;
        EXPECT_EQ(lift.GetAddressText(), c.text) << c.direct;
    }
    HubDevice hub;
    hub.m_info.m_hubAddress = HubAddress(3, 4, 5);
    EXPECT_EQ(hub.GetAddressText(), "3:4:5");
    LinkToDevice link(&hub, 1);
    // A link record has no address text of its own and returns this fixed message.
    EXPECT_EQ(link.GetAddressText(), "Метод не реализован");
}

TEST(DeviceRecordTest, NextProcessorWalksTheSelectedSlots)
{
    // NextProcessor moves m_nProcessor to the next selection slot that holds an entry and returns
    // it, or -1 when none is left; HasNextProcessor only looks ahead. With entries in slots 0 and
    // 2 the calls give 0, then 2, then -1, and m_nProcessor stays at 2.
    FirmwareEntry e0, e2;
    FirmwareSelection selection;
    selection[0] = &e0;
    selection[2] = &e2;
    LiftDevice lift;
    EXPECT_EQ(lift.NextProcessor(), -1);  // no selection yet
    EXPECT_FALSE(lift.HasNextProcessor());
    lift.m_pSelection = &selection;

    EXPECT_TRUE(lift.HasNextProcessor());
    EXPECT_EQ(lift.NextProcessor(), 0);
    EXPECT_TRUE(lift.HasNextProcessor());
    EXPECT_EQ(lift.m_nProcessor, 0);
    EXPECT_EQ(lift.NextProcessor(), 2);
    EXPECT_FALSE(lift.HasNextProcessor());
    EXPECT_EQ(lift.NextProcessor(), -1);
    EXPECT_EQ(lift.m_nProcessor, 2);
}

TEST(DeviceRecordTest, LinkRecordsHaveNoProcessorsAndSayWhy)
{
    RecordingMessageBoxes boxes;
    ImmediateUiBridge bridge;
    LiftDevice lift;
    LinkToDevice link(&lift, 1);
    EXPECT_EQ(link.NextProcessor(), -1);
    EXPECT_FALSE(link.HasNextProcessor());
    // One not-implemented box per call, shown through the immediate bridge and so recorded in
    // order.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Метод не реализован!", "Метод не реализован!"}));
}

TEST(DeviceRecordTest, ProcessorIndex)
{
    struct Case {
        int32_t processor, format, index;
    } cases[] = {{-1, 2, 0}, {-1, 1, 0}, {-1, 3, 1}, {-1, 7, 0}, {4, 3, 4}, {4, 0, 4}};
    for (const Case& c : cases) {
        HubDevice hub;
        hub.m_nProcessor = c.processor;
        hub.m_info.m_nAnswerFormat = c.format;
        EXPECT_EQ(hub.GetProcessorIndex(), c.index) << c.processor << " " << c.format;
    }
    LiftDevice lift;
    // A default-constructed lift throws KavrexException from GetProcessorIndex, and the test
    // checks the message text it carries.
    try {
        lift.GetProcessorIndex();
        FAIL() << "no exception";
    } catch (const KavrexException& e) {
        EXPECT_EQ(e.m_strText, "При запросе индекса процессора не определен размер ответа");
    }
}

TEST(DeviceRecordTest, StateNames)
{
    const std::pair<DeviceState, const char*> names[] = {
        {DeviceState::InitWaiting, "Ожидание инициализации"},
        {DeviceState::Initialising, "Инициализация"},
        {DeviceState::Initialised, "Успешная инициализация"},
        {DeviceState::PageInitWaiting, "Ожидание иниц. страниц"},
        {DeviceState::PageInitialising, "Инициализация страниц"},
        {DeviceState::PagesInitialised, "Успешная иниц. страниц"},
        {DeviceState::EraseWaiting, "Ожидание очистки стр."},
        {DeviceState::Erasing, "Очистка страницы"},
        {DeviceState::Erased, "Успешная очистка стр."},
        {DeviceState::LoadWaiting, "Ожидание загрузки"},
        {DeviceState::Loading, "Загрузка прошивки"},
        {DeviceState::Loaded, "Успешная загрузка"},
        {DeviceState::ActivateWaiting, "Ожидание активации"},
        {DeviceState::Activating, "Активация страницы"},
        {DeviceState::Activated, "Успешная активация"},
        {DeviceState::ReinitWaiting, "Ожидание финальной иниц."},
        {DeviceState::Reinitialising, "Финальная инициализация"},
        {DeviceState::Reinitialised, "Успешная финальная иниц."},
        {DeviceState::Succeeded, "Успешное завершение"},
        {DeviceState::NotUpdatable, "Не обновляемая"},
        {DeviceState::Failed, "Операция провалена"},
        {DeviceState::NoFailure, ""},
        {DeviceState::NeedsAttention, "Требует Вашего внимания"},
    };
    RecordingMessageBoxes boxes;
    LiftDevice lift;
    // Every listed state has a fixed name, NoFailure has an empty one, and none of them raises a
    // box.
    for (const auto& [code, name] : names) {
        lift.m_nState = code;
        EXPECT_EQ(lift.GetStateName(), name) << int(code);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(DeviceRecordTest, TypeNames)
{
    const std::pair<DeviceKind, const char*> names[] = {{DeviceKind::Lift, "ЖТ"}, {DeviceKind::Dvn, "ДВН"},
                                                        {DeviceKind::Frm, "ФРМ"}, {DeviceKind::Monoblock, "Моноблок"},
                                                        {DeviceKind::Terminal, "ЭЦ"}};
    RecordingMessageBoxes boxes;
    HubDevice hub;
    for (const auto& [kind, name] : names) {
        hub.m_nKind = kind;
        EXPECT_EQ(hub.GetTypeName(), name) << int(kind);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Unknown kinds and codes: a box, shown on the window's thread, posted (and logged) elsewhere.
struct BoxCase {
    const char* where;
    int bridge;  // 0 none, 1 on the window's thread, 2 another thread
    bool posted;
};
// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.where; }


class UnknownNameBox : public testing::TestWithParam<BoxCase> {};

TEST_P(UnknownNameBox, NeverWaitsOffTheWindowThread)
{
    const BoxCase& c = GetParam();
    TestLogs logs;
    RecordingMessageBoxes boxes;
    std::unique_ptr<UiBridge> bridge;
    if (c.bridge == 1) bridge = std::make_unique<ImmediateUiBridge>();
    if (c.bridge == 2) bridge = std::make_unique<OtherThreadBridge>();
    LiftDevice lift;
    LinkToDevice link(&lift, 1);
    // The test takes 35 as matching no listed state. Both lookups then return an error text and
    // raise a box.
    lift.m_nState = static_cast<DeviceState>(35);
    EXPECT_EQ(lift.GetStateName(), "Ошибочное состояние");
    EXPECT_EQ(link.GetTypeName(), "Ошибка");

    const std::vector<std::string> texts = {"Попытка получить имя неизвестного состояния",
                                            "Попытка получить имя неизвестного устройства"};
    // Both boxes carry the app caption and MB_OK, and posted tells whether a box was queued
    // instead of shown at once. Without a bridge, or off the window thread, a box is posted and
    // its text is also written to the error log. On the window thread it is shown directly and
    // nothing is logged.
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].text, texts[i]);
        EXPECT_EQ(shown[i].posted, c.posted);
        EXPECT_EQ(shown[i].caption, "Kavrex");
        EXPECT_EQ(shown[i].type, unsigned(MB_OK));
    }
    EXPECT_EQ(logs.ErrorLines(), c.posted ? texts : std::vector<std::string>{});
}

// The last argument names each instance by its where field.
INSTANTIATE_TEST_SUITE_P(Threads, UnknownNameBox,
                         testing::Values(BoxCase{"NoBridge", 0, true}, BoxCase{"WindowThread", 1, false},
                                         BoxCase{"OtherThread", 2, true}),
                         [](const testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.where); });

class DescriptionTest : public testing::Test {
protected:
    // Two catalogue entries with addresses and versions; each test puts them into selection slots
    // as it needs.
    DescriptionTest()
    {
        e0.m_strUrl = "http://fw.example/upload/a.bin";
        e0.m_version = Parsed("1.2.3");
        e2.m_strUrl = "http://fw.example/upload/c.bin";
        e2.m_version = Parsed("0.1.0.4");
    }
    RecordingMessageBoxes boxes;
    ImmediateUiBridge bridge;
    FirmwareEntry e0, e2;
    FirmwareSelection selection;
};

TEST_F(DescriptionTest, LiftUnit)
{
    LiftDevice lift;
    lift.m_info.m_nDirectNumber = 25;
    lift.m_info.SetTitle("Лифт v1.2.3 User NVRAM");
    lift.m_info.m_bNvram = 1;
    lift.m_info.m_nAnswerFormat = 2;
    lift.m_nSource = DeviceSource::Structure;
    // Each line ends in CR LF: kind and address with the state, then the title, NVRAM flag, device
    // source and answer-format text. A positive direct number stands in for the address.
    EXPECT_EQ(lift.GetDescription(),
              "ЖТ 25. Ожидание инициализации.\r\n"
              "Лифт v1.2.3 User NVRAM\r\n"
              "NVRam +\r\n"
              "Устройства из: Halvex\r\n"
              "Расширенный ответ\r\n");

    selection[0] = &e0;
    selection[2] = &e2;
    lift.m_pSelection = &selection;
    lift.m_bGgs = 1;
    lift.m_nState = DeviceState::Initialised;
    lift.m_nSource = DeviceSource::DispatchServer;
    // With format 2 only slot 0 is listed, printed as processor 1, and a GGS line appears while
    // m_bGgs is set. With format 3, below, every selected slot is listed under its own number.
    EXPECT_EQ(lift.GetDescription(),
              "ЖТ 25. Успешная инициализация.\r\n"
              "Лифт v1.2.3 User NVRAM\r\n"
              "NVRam +\r\n"
              "Устройства из: сервера ZeltDisp\r\n"
              "Расширенный ответ\r\n"
              "Включена ГГС\r\n"
              "Для процессора 1: адрес прошивки - http://fw.example/upload/a.bin, версия - 1.2.3.\r\n");

    lift.m_info.m_nAnswerFormat = 3;
    lift.m_bGgs = 0;
    EXPECT_EQ(lift.GetDescription(),
              "ЖТ 25. Успешная инициализация.\r\n"
              "Лифт v1.2.3 User NVRAM\r\n"
              "NVRam +\r\n"
              "Устройства из: сервера ZeltDisp\r\n"
              "Расширенный ответ для Kavrex\r\n"
              "Для процессора 0: адрес прошивки - http://fw.example/upload/a.bin, версия - 1.2.3.\r\n"
              "Для процессора 2: адрес прошивки - http://fw.example/upload/c.bin, версия - 0.1.0.4.\r\n");
}

TEST_F(DescriptionTest, NodeDevice)
{
    HubDevice hub;
    hub.m_nKind = DeviceKind::Dvn;
    hub.m_info.m_hubAddress = HubAddress(2, 5, 7);
    hub.m_info.SetTitle(" ДВН V 3");
    hub.m_info.SetVersion(Parsed("2.0.1.5"));
    hub.m_nSource = DeviceSource::Structure;
    hub.m_nState = DeviceState::Failed;
    selection[2] = &e2;  // formats 1 and 2 show slot 0 only
    hub.m_pSelection = &selection;
    // A node prints its hub address and a version line after the source, and its title unchanged,
    // leading space included. Format 1 reads as the short answer, and slot 2's entry is not
    // listed.
    EXPECT_EQ(hub.GetDescription(),
              "ДВН 2:5:7. Операция провалена.\r\n"
              " ДВН V 3\r\n"
              "NVRam -\r\n"
              "Устройства из: Halvex\r\n"
              "Версия 2.0.1.5\r\n"
              "Сокращённый ответ\r\n");
    // Answer format 0 and an undefined source each print their own fallback text.
    hub.m_info.m_nAnswerFormat = 0;
    hub.m_nSource = DeviceSource::Undefined;
    EXPECT_NE(hub.GetDescription().find("Устройства из: неопределено\r\nВерсия 2.0.1.5\r\nНеизвестный формат ответа\r\n"),
              std::string::npos);
}

// The title comes from the device: it is never a format.
TEST_F(DescriptionTest, DeviceTextsAreNotFormats)
{
    LiftDevice lift;
    lift.m_info.SetTitle("%s%n%d");
    EXPECT_NE(lift.GetDescription().find("\r\n%s%n%d\r\n"), std::string::npos);
    // The dump line starts with the title, then the empty first title, each followed by a comma.
    EXPECT_EQ(lift.m_info.ToString().rfind("%s%n%d,,", 0), 0u);
}

// The expected dump text of the unwritten processor-version slots from..to-1: slot number, flag 0
// and version 0.0.0, each followed by a comma.
std::string DefaultSlots(int from, int to)
{
    std::string text;
    for (int i = from; i < to; ++i) text += std::to_string(i) + ",0,0.0.0,";
    return text;
}

TEST(DumpLineTest, LiftUnitWithPages)
{
    LiftDevice lift;
    LiftUpdateInfo& i = lift.m_info;
    i.SetTitle("ЖТ v1.2.3");
    i.SetFirstTitle("ЖТ v1.2.2");
    i.m_nFirstActivePage = 1;
    i.m_firstVersion = Parsed("1.2.2");
    i.SetVersion(Parsed("1.2.3"));
    i.m_nClass = 10;
    i.m_nPlatform = 2;
    i.m_nType = 3;
    i.m_nLocalization = 1;
    i.m_nPageCount = 2;
    i.m_bNvram = 1;
    i.m_nAnswerFormat = 3;
    i.m_bFailed = 0;
    i.m_nTargetPage = 1;
    i.SetCpuVersion(1, {5, Parsed("4.5.6.7")});
    i.SetPage(0, {"4096", "1", "2", "BOOT", 3});
    i.SetPage(1, {"Пустая", "0", "0", "", 2});
    i.SetPage(2, {"8192", "2", "7", "APP", 3});  // beyond the page count: not printed
    // Field order: title, first title, first active page, first version, version, class, platform,
    // type, localisation, page count, NVRAM, answer format, failed flag and target page. After ';'
    // come the processor slots as slot,flag,version. After the next ';' come page rows up to the
    // page count. A row written as {a, b, c, name, state} prints as |name,b,a,c,state, so
    // {"4096","1","2","BOOT",3} gives |BOOT,1,4096,2,3.
    EXPECT_EQ(i.ToString(), "ЖТ v1.2.3,ЖТ v1.2.2,1,1.2.2,1.2.3,10,2,3,1,2,1,3,0,1;"
                            "0,0,0.0.0,1,5,4.5.6.7," + DefaultSlots(2, 15) + ";|BOOT,1,4096,2,3|,0,Пустая,0,2");
}

TEST(DumpLineTest, NewNodeDevice)
{
    HubDevice hub;
    // A new node dumps first active page -1, page count -1 and answer format 1. With a count of -1
    // nothing follows the last ';'.
    EXPECT_EQ(hub.m_info.ToString(), ",,-1,0.0.0,0.0.0,0,0,0,0,-1,0,1,0,0;" + DefaultSlots(0, 15) + ";");
}

TEST(DumpLineTest, PageCountBeyondTheRowsPrintsNineRows)
{
    LiftDevice lift;
    // A page count above the nine stored rows prints all nine and no more. The last row,
    // {"1","2","3","P8",3}, appears as |P8,2,1,3,3, and the nine '|' marks count the rows.
    lift.m_info.m_nPageCount = 200;
    for (int p = 0; p < 9; ++p) lift.m_info.SetPage(p, {"1", "2", "3", "P" + std::to_string(p), 3});
    const std::string text = lift.m_info.ToString();
    EXPECT_NE(text.find("|P8,2,1,3,3"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 9);
}
}  // namespace
