// The IAP codec: requests, fragments, carriage, answers, payloads, acknowledgements, probes
// and the lift status formats. Expected symbols are written out by hand from the layouts.
#include "../config_model/NetFixture.h"
#include "Dev.h"
#include "IapCodec.h"
#include "IapPayload.h"
#include "IapStatus.h"
#include "Mes.h"
#include "Slot.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Copies the first m_nLen bytes of the built frame, so the expected vectors are compared with
// everything the dispatcher recorded.
Bytes FrameBytes(const CPack& p) { return Bytes(p.m_Data, p.m_Data + p.m_nLen); }

// A received packet from node 5, slot 3 to (255, 15): the command, then symbols from 6.
CMes Answer(int cmd, const Bytes& from6)
{
    // Symbols 0 to 4 are the fixed addressing and symbol 5 is the command, so the caller's data
    // starts at symbol 6. For example, a kPort17 answer has its port at symbols 6 and 7 and a0 at
    // symbol 8.
    Bytes s = {0x01, 0x13, 0x3F, 0x3F, 0x00, static_cast<uint8_t>(cmd)};
    s.insert(s.end(), from6.begin(), from6.end());
    CMes m;
    // If SetSymbols refuses the array, the failure is reported but the message is still returned,
    // so later checks also fail visibly.
    EXPECT_TRUE(m.SetSymbols(static_cast<int>(s.size()), s.data()));
    return m;
}

// The lift unit at address 10 on port 17 (IAP), 15 (parameters) or 0 (status).
const Bytes kPort17 = {0x22, 0x21}, kPort15 = {0x02, 0x2F}, kPort0 = {0x02, 0x20};

// The first vector is taken by value and appended to, so nested Join calls build a new vector and
// leave their arguments untouched.
Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Chain {
    // root is declared before c, so it is built first. BuildLoaderChain then gives the lift unit
    // device and the node slot that act as senders, all on subnet 3.
    RecordingDisp root;
    CDisp::LoaderChain c = root.BuildLoaderChain(3, 5, 3, 10);
};
}  // namespace

TEST(IapRequest, LayoutAndRanges)
{
    uint8_t body[4] = {9, 9, 9, 9};
    // A request body is four symbols: the kind in symbol 0, the page in symbol 1 and zeros after.
    // kIapDescriptor stores as kind 2, so page 3 gives {2, 3, 0, 0}.
    ASSERT_TRUE(IapMakeRequest(kIapDescriptor, 3, body));
    EXPECT_EQ(Bytes(body, body + 4), (Bytes{2, 3, 0, 0}));
    EXPECT_EQ(IapStoredKind(body), 2);
    EXPECT_EQ(IapStoredPage(body), 3);
    // Pages 0 to 15 fit, while 16 and -1 are refused; the kind values 0 and 7 are refused too.
    EXPECT_TRUE(IapMakeRequest(kIapActivate, 0, body));
    EXPECT_TRUE(IapMakeRequest(kIapPageState, 15, body));
    EXPECT_FALSE(IapMakeRequest(kIapErase, 16, body));
    EXPECT_FALSE(IapMakeRequest(kIapErase, -1, body));
    EXPECT_FALSE(IapMakeRequest(7, 1, body));
    EXPECT_FALSE(IapMakeRequest(0, 1, body));
    EXPECT_EQ(IapPageRangeText(16), "Номер страницы 16 не помещается в запрос IAP");
}

TEST(IapFragment, HeadCarriesLastMarkPageAndNumber)
{
    // A zero image keeps the body constant, so only the four head symbols vary between the cases.
    uint8_t image[32] = {};
    uint8_t body[48];
    struct Case {
        int fragment;
        bool last;
        Bytes head;
    } cases[] = {
        {0, false, {0x24, 0x03, 0x00, 0x00}},     // fragment 0 of a 64-byte image
        {1, true, {0x04, 0x03, 0x01, 0x00}},      // and its last
        {4095, false, {0x24, 0x03, 0x3F, 0x3F}},  // bits 12-13 clear
        {4096, false, {0x24, 0x13, 0x00, 0x00}},
        {16383, true, {0x04, 0x33, 0x3F, 0x3F}},
    };
    // Symbol 0 is 0x24 while more fragments follow and 0x04 for the last one. Symbol 1 holds the
    // page in bits 0 to 3 and fragment bits 12 and 13 in bits 4 and 5. Symbols 2 and 3 carry
    // fragment bits 0 to 5 and 6 to 11, so fragment 16383 of page 3 gives 0x33, 0x3F, 0x3F.
    for (const auto& c : cases) {
        ASSERT_TRUE(IapMakeFragment(3, c.fragment, c.last, image, body)) << c.fragment;
        EXPECT_EQ(Bytes(body, body + 4), c.head) << c.fragment;
    }
    // Fragment 16384 needs bit 14 and page 16 needs a fifth page bit, so both are refused, as is a
    // negative fragment.
    EXPECT_FALSE(IapMakeFragment(3, 16384, true, image, body));
    EXPECT_FALSE(IapMakeFragment(3, -1, false, image, body));
    EXPECT_FALSE(IapMakeFragment(16, 0, false, image, body));
}

TEST(IapFragment, ImageBytesPackSixBitsPerSymbol)
{
    uint8_t image[32] = {0xFF, 0x00, 0x00, 0x01, 0x02, 0x03};
    uint8_t body[48];
    // Bytes pack little-endian into 6-bit symbols, three bytes to four symbols. The bytes 0xFF, 0,
    // 0 give 0x3F (the low six bits), 0x03 (the top two bits of 0xFF), 0 and 0. The bytes 1, 2, 3
    // give 0x01, 0x08, 0x30 and 0x00.
    ASSERT_TRUE(IapMakeFragment(1, 0, true, image, body));
    EXPECT_EQ(Bytes(body + 4, body + 12), (Bytes{0x3F, 0x03, 0x00, 0x00, 0x01, 0x08, 0x30, 0x00}));

    std::fill(image, image + 32, 0xFF);
    ASSERT_TRUE(IapMakeFragment(1, 0, true, image, body));
    // Ten full groups of three bytes take 30 bytes and 40 symbols, and all of those symbols are
    // 0x3F when every byte is 0xFF.
    EXPECT_EQ(Bytes(body + 4, body + 44), Bytes(40, 0x3F));
    // The eleventh group holds two image bytes: bits 4-5 of symbol 46 and symbol 47 are 0.
    EXPECT_EQ(Bytes(body + 44, body + 48), (Bytes{0x3F, 0x3F, 0x0F, 0x00}));

    // The packet reader gets the 32 bytes back (command 14 unpacks from symbol 11).
    std::iota(image, image + 32, 0xC0);
    // iota fills the image with 0xC0 to 0xDF, so every byte differs and any shift or ordering slip
    // shows up.
    ASSERT_TRUE(IapMakeFragment(1, 0, true, image, body));
    // The 44 body symbols go after port symbol 0x01 and four zero symbols, so they start at symbol
    // 11.
    CMes m = Answer(14, Join({0x01, 0, 0, 0, 0}, Bytes(body + 4, body + 48)));
    uint8_t back[33];
    // 44 symbols hold 264 bits, which is 33 bytes. The extra byte comes from the zero padding bits
    // and reads 0.
    EXPECT_EQ(m.Unpack(back, 33), 33);
    EXPECT_EQ(Bytes(back, back + 32), Bytes(image, image + 32));
    EXPECT_EQ(back[32], 0);
}

TEST(IapImage, LengthMustFitWholeFragments)
{
    struct Case {
        size_t length;
        bool ok;
        int fragments;
        const char* error;
    } cases[] = {
        {64, true, 2, ""},
        {0, true, 0, ""},
        {33, false, 0, "Длина файла образа микропрограммы не кратна 32"},
        {16384 * 32, true, 16384, ""},
        {16385 * 32, false, 0, "Образ микропрограммы длиннее 16384 фрагментов (512 КиБ)"},
    };
    for (const auto& c : cases) {
        // The length must be a whole number of 32-byte fragments, with at most 16384 of them
        // (524288 bytes). A length of 0 passes with no fragments, and every refusal reports 0
        // fragments along with its text.
        IapImageCheck r = IapCheckImage(c.length);
        EXPECT_EQ(r.bOk, c.ok) << c.length;
        EXPECT_EQ(r.nFragments, c.fragments) << c.length;
        EXPECT_EQ(r.strError, c.error) << c.length;
    }
}

TEST(IapCarriageTest, LiftUnitAndNodeDeviceFrames)
{
    Chain ch;
    const uint8_t req[4] = {1, 0, 0, 0};
    // Each request is sent once through the lift unit device and once through the node slot, so
    // the sent frames alternate lift, node, lift, node.
    ASSERT_TRUE(IapSend(*ch.c.pDev, req, 4));
    ASSERT_TRUE(IapSend(*ch.c.pSlot, req, 4));
    uint8_t image[32] = {}, body[48];
    ASSERT_TRUE(IapMakeFragment(2, 7, false, image, body));
    ASSERT_TRUE(IapSend(*ch.c.pDev, body, 48));
    ASSERT_TRUE(IapSend(*ch.c.pSlot, body, 48));

    auto sent = ch.root.SentFrames();
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& s : sent) {
        // Both carriages record every frame as kind 16 on subnet 3.
        EXPECT_EQ(s.frame.m_nKind, 16);
        EXPECT_EQ(s.subnet, 3);
    }
    // Lift unit: command 58 to address 10, port 17, the request from symbol 8.
    EXPECT_EQ(FrameBytes(sent[0].frame), (Bytes{0x00, 13, 0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x22, 0x21, 1, 0, 0, 0}));
    // Node device: command 46 to the slot, port symbol 1, the request from symbol 7.
    EXPECT_EQ(FrameBytes(sent[1].frame), (Bytes{0x00, 12, 0x3F, 0x3F, 0x01, 0x13, 0x00, 46, 0x01, 1, 0, 0, 0}));
    // A fragment fits either carriage: 56 and 55 symbols.
    EXPECT_EQ(sent[2].frame.m_nLen, 58);
    // A lift fragment frame is 2 leading bytes, plus 8 symbols before the body, plus 48 body
    // symbols, which makes 58. The node carriage has 7 symbols before the body, which makes 57.
    EXPECT_EQ(sent[3].frame.m_nLen, 57);
    // The fragment head therefore starts at byte 10 of the lift frame and byte 9 of the node
    // frame. Fragment 7 of page 2, not the last, gives 0x24, 0x02, 0x07, 0x00.
    EXPECT_EQ(Bytes(sent[2].frame.m_Data + 10, sent[2].frame.m_Data + 14), (Bytes{0x24, 0x02, 0x07, 0x00}));
    EXPECT_EQ(Bytes(sent[3].frame.m_Data + 9, sent[3].frame.m_Data + 13), (Bytes{0x24, 0x02, 0x07, 0x00}));
}

TEST(IapProbe, RequestFrames)
{
    Chain ch;
    // The lift probe puts three packets into one frame, and the node probe puts commands 40 and 56
    // into one frame. The version request is a single command-42 packet.
    ASSERT_TRUE(IapSendLiftProbe(*ch.c.pDev));
    ASSERT_TRUE(IapSendHubProbe(*ch.c.pSlot));
    ASSERT_TRUE(IapSendHubVersionRequest(*ch.c.pSlot));
    auto sent = ch.root.SentFrames();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(FrameBytes(sent[0].frame),
              (Bytes{0x00, 13, 0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x02, 0x2F, 0, 0, 0, 0,  // parameter 0
                     13, 0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x02, 0x2F, 8, 0, 0, 0,          // parameter 8
                     9, 0x3F, 0x3F, 0x01, 0x13, 0x00, 58, 0x02, 0x20}));                    // status
    EXPECT_EQ(FrameBytes(sent[1].frame), (Bytes{0x00, 8, 0x3F, 0x3F, 0x01, 0x13, 0x00, 40, 0, 8, 0x3F, 0x3F, 0x01,
                                                0x13, 0x00, 56, 0}));
    EXPECT_EQ(FrameBytes(sent[2].frame), (Bytes{0x00, 11, 0x3F, 0x3F, 0x01, 0x13, 0x00, 42, 10, 0, 0, 0}));
}

TEST(IapAnswerTest, BothCarriages)
{
    // a is reused across the calls, and each successful find overwrites the fields checked after
    // it.
    IapAnswer a;
    // Lift unit: a0 = symbol 8; fragment 5 | 2 << 6 | 1 << 12.
    ASSERT_TRUE(IapFindAnswer(Answer(26, Join(kPort17, {0x04, 0x13, 0x05, 0x02})), IapCarriage::LiftUnit, a));
    EXPECT_EQ(a.nKind, 4);
    EXPECT_FALSE(a.bError);
    EXPECT_EQ(a.nPage, 3);
    // 4229 = 5 + 2 × 64 + 1 × 4096.
    EXPECT_EQ(a.nFragment, 4229);

    // The low bits of a0 give the kind and 0x20 sets bError, so 0x23 is kind 3 with an error. The
    // error code is read from a4, here 8.
    ASSERT_TRUE(IapFindAnswer(Answer(26, Join(kPort17, {0x23, 0x02, 0, 0, 8})), IapCarriage::LiftUnit, a));
    EXPECT_EQ(a.nKind, 3);
    EXPECT_TRUE(a.bError);
    EXPECT_EQ(a.nPage, 2);
    EXPECT_EQ(a.nErrorCode, 8);

    // Refused for the lift carriage: an answer on port 15 instead of 17, and a command-14 packet.
    EXPECT_FALSE(IapFindAnswer(Answer(26, Join(kPort15, {0x04, 0x13, 0, 0})), IapCarriage::LiftUnit, a));
    EXPECT_FALSE(IapFindAnswer(Answer(14, {0x01, 0x04, 0x13, 0, 0}), IapCarriage::LiftUnit, a));

    // Node device: command 14, port symbol 1 at symbol 6, a0 = symbol 7.
    ASSERT_TRUE(IapFindAnswer(Answer(14, {0x01, 0x26, 0x31, 0x3F, 0x3F, 11}), IapCarriage::NodeDevice, a));
    EXPECT_EQ(a.nKind, 6);
    EXPECT_TRUE(a.bError);
    EXPECT_EQ(a.nPage, 1);
    EXPECT_EQ(a.nFragment, 16383);
    EXPECT_EQ(a.nErrorCode, 11);
    // For the node carriage, a port symbol other than 0x01 and a command-26 packet are both
    // refused.
    EXPECT_FALSE(IapFindAnswer(Answer(14, {0x02, 0x06, 0x01, 0, 0}), IapCarriage::NodeDevice, a));
    EXPECT_FALSE(IapFindAnswer(Answer(26, Join(kPort17, {0x04, 0x13, 0, 0})), IapCarriage::NodeDevice, a));
}

TEST(IapAnswerTest, PayloadStartsAtA4ForBothCarriages)
{
    // Module parameters hw 3, sw 7, 8 pages, page 2 active: bytes 03 07 08 02.
    const Bytes packed = {0x03, 0x1C, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00};
    uint8_t bytes[40];
    IapModuleParams mp;
    // The lift carriage has its port at symbols 6 and 7 and a0 to a3 at 8 to 11; the node carriage
    // has its port at 6 and a0 to a3 at 7 to 10. The payload therefore starts at symbol 12 or 11,
    // and Unpack reads the same 8 symbols either way.
    for (const CMes& m : {Answer(26, Join(Join(kPort17, {0x01, 0, 0, 0}), packed)),
                          Answer(14, Join({0x01, 0x01, 0, 0, 0}, packed))}) {
        // 8 symbols hold 48 bits, which is 6 bytes. The parser reads hw, sw, page count and active
        // page from bytes 0 to 3: 0x03, 0x07, 0x08, 0x02.
        int n = m.Unpack(bytes, 40);
        EXPECT_EQ(n, 6);
        ASSERT_TRUE(IapParseModuleParams(bytes, n, mp));
        EXPECT_EQ(mp.nBootHw, 3);
        EXPECT_EQ(mp.nBootSw, 7);
        EXPECT_EQ(mp.nPageCount, 8);
        EXPECT_EQ(mp.nActivePage, 2);
    }
    // The first 3 bytes of the same buffer are too few for the parser.
    EXPECT_FALSE(IapParseModuleParams(bytes, 3, mp));
}

TEST(IapErrors, TextsOfCodesAndKinds)
{
    const char* texts[] = {
        "Попытка записать в нестертую страницу памяти",
        "Некорректная прошивка (ошибочная CRC заголовка)",
        "Попытка записать в активную страницу памяти",
        "Указан номер несуществующей страницы",
        "Попытка записать страницу без инициализации процесса",
        "Невозможно выполнить запись",
        "Не выполнен предыдущий запрос",
        "Попытка стереть активную страницу памяти",
        "Попытка сделать активной страницу без данных",
        "Отсутствует FLASH память",
        "Запрет стирания 1 страницы памяти с данными",
    };
    for (int code = 1; code <= 11; ++code) EXPECT_EQ(IapErrorText(code), texts[code - 1]) << code;
    EXPECT_EQ(IapErrorText(0), "???");
    EXPECT_EQ(IapErrorText(12), "???");
    // The detail form is a space, the code in parentheses, a space, then the text; unknown codes
    // use the same form.
    EXPECT_EQ(IapErrorDetail(12), " (12) ???");
    EXPECT_EQ(IapErrorDetail(4), " (4) Указан номер несуществующей страницы");

    // Kinds 1 to 6 have error texts and kind 7 gets an empty one. Distortion texts exist only for
    // kinds 1 and 2.
    EXPECT_EQ(IapKindErrorText(1), "Сообщение с обобщенными параметрами модуля IAP получено с ошибкой");
    EXPECT_EQ(IapKindErrorText(2), "Сообщение с описателем страницы памяти получено с ошибкой");
    EXPECT_EQ(IapKindErrorText(3), "Очистка страницы произошла с ошибкой");
    EXPECT_EQ(IapKindErrorText(4), "Запись фрагмента произошла с ошибкой");
    EXPECT_EQ(IapKindErrorText(5), "Установка активности страницы произошла с ошибкой");
    EXPECT_EQ(IapKindErrorText(6), "Обновление состояния страницы произошло с ошибкой");
    EXPECT_EQ(IapKindErrorText(7), "");
    EXPECT_EQ(IapDistortedText(1), "Сообщение с обобщенными параметрами модуля IAP искажено");
    EXPECT_EQ(IapDistortedText(2), "Сообщение с описателем страницы памяти искажено");
    EXPECT_EQ(IapDistortedText(3), "");
}

TEST(IapAck, AcknowledgementRule)
{
    struct Case {
        int f;
        bool last;
        int k;
        IapAck result;
        int expected;
    } cases[] = {
        {9, true, 9, IapAck::Accepted, 9},    {9, true, 10, IapAck::Broken, 9},
        {9, true, 8, IapAck::Stale, 9},       {9, false, 10, IapAck::Accepted, 10},
        {9, false, 9, IapAck::Stale, 10},     {9, false, 3, IapAck::Stale, 10},
        {9, false, 11, IapAck::Broken, 10},   {0, true, 0, IapAck::Accepted, 0},
    };
    // For a last fragment f, the expected number stays f: k = f is Accepted, k > f is Broken and k
    // < f is Stale. Otherwise the expected number becomes f + 1: k = f + 1 is Accepted, k ≤ f is
    // Stale and k > f + 1 is Broken. expected is written in every case.
    for (const auto& c : cases) {
        int expected = -1;
        EXPECT_EQ(IapCheckAck(c.f, c.last, c.k, expected), c.result) << c.f << " " << c.last << " " << c.k;
        EXPECT_EQ(expected, c.expected);
    }
    // The text names the expected number first, then the received one.
    EXPECT_EQ(IapAckBrokenText(10, 11),
              "Нарушение фрагментации данных - ожидаемый номер фрагмента 10, полученный 11");
}

TEST(IapDescriptor, SizesStatesAndNames)
{
    // The 16-byte descriptor is: state, 0x55, size bytes b2 and b3, hw 4, sw 9, size byte b6,
    // 0x77, then an 8-byte name padded with zeros.
    auto desc = [](uint8_t state, uint8_t b2, uint8_t b3, uint8_t b6, Bytes name) {
        Bytes d = {state, 0x55, b2, b3, 4, 9, b6, 0x77};
        name.resize(8, 0);
        return Join(d, name);
    };
    IapPageDescriptor d;
    Bytes b = desc(0xAA, 0x00, 0x80, 0xFF, {});
    ASSERT_TRUE(IapParseDescriptor(b.data(), 16, d));
    // Traced from these cases, the size is b2 | b3 << 8 | b6 << 16, with 0xFF in b6 counting as 0.
    // That gives 0x8000 = 32768, and with b6 = 1 it gives 0x18000 = 98304.
    EXPECT_EQ(d.nSize, 32768);
    b = desc(0xAA, 0x00, 0x80, 0x01, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
    ASSERT_TRUE(IapParseDescriptor(b.data(), 16, d));
    EXPECT_EQ(d.nSize, 98304);
    EXPECT_EQ(d.strName, "ABCDEFGH");  // eight characters, no NUL: kept whole
    // The NUL in the third name byte ends the name, so the 'X' after it is dropped.
    b = desc(0xAA, 0x10, 0x00, 0x00, {0xCF, 0xF0, 0, 'X'});
    ASSERT_TRUE(IapParseDescriptor(b.data(), 16, d));
    EXPECT_EQ(d.strName, "Пр");
    // 15 bytes are one short of a full descriptor and are refused.
    EXPECT_FALSE(IapParseDescriptor(b.data(), 15, d));

    struct Case {
        uint8_t state;
        const char* size;
        bool setName;
        const char* name;
        int rowState;
    } cases[] = {
        {0x55, "Пусто", false, "", 2},
        {0xAA, "16", true, "Пр", 3},
        {0xBB, "Загрузка", true, "", 1},
        {0x12, "Мусор", true, "", 1},
    };
    for (const auto& c : cases) {
        // Size 16 (b2 = 0x10) and the name stay fixed, so only the state byte decides the row.
        // 0x55 shows "Пусто" and sets no name, and 0xAA shows the size and the name. 0xBB and
        // other values set an empty name with row state 1.
        b = desc(c.state, 0x10, 0x00, 0x00, {0xCF, 0xF0});
        ASSERT_TRUE(IapParseDescriptor(b.data(), 16, d));
        IapPageRowTexts row = IapDescriptorRow(d);
        EXPECT_EQ(row.strSize, c.size) << int(c.state);
        EXPECT_EQ(row.strHw, "4");
        EXPECT_EQ(row.strSw, "9");
        EXPECT_EQ(row.bSetName, c.setName) << int(c.state);
        EXPECT_EQ(row.strName, c.name) << int(c.state);
        EXPECT_EQ(row.nState, c.rowState) << int(c.state);
    }
}

TEST(IapLiftStatusTest, FormatByLengthAndD6)
{
    struct Case {
        int n;
        uint8_t d6;
        int format;
    } cases[] = {{24, 0, 2}, {30, 0, 3}, {30, 5, 1}, {24, 5, 2}, {23, 0, 1}, {7, 0, 1}};
    // From the cases: 30 symbols give format 3 with d6 = 0 but format 1 with d6 = 5. 24 symbols
    // give format 2 whether d6 is 0 or 5, and 23 or 7 symbols give format 1.
    for (const auto& c : cases) {
        Bytes d(c.n, 0);
        // The status port in d0 and d1 is required; an answer on port 15 is refused below.
        d[0] = kPort0[0];
        d[1] = kPort0[1];
        d[6] = c.d6;
        IapLiftStatus st;
        ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, d), st));
        EXPECT_EQ(st.nFormat, c.format) << c.n << " " << int(c.d6);
    }
    IapLiftStatus st;
    EXPECT_FALSE(IapDecodeLiftStatus(Answer(26, Join(kPort15, Bytes(22, 0))), st));
}

TEST(IapLiftStatusTest, Format2Fields)
{
    // d2 = 11 is the device type and d8 = 2 the platform. The type code is d5 | d7 << 6 = 69, and
    // d9 to d11 are the version 3, 1, 7.
    Bytes d = Join(kPort0, {11, 0x0C, 0x10, 0x05, 0, 0x01, 2, 3, 1, 7});
    d.resize(24, 0);
    IapLiftStatus st;
    ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, d), st));
    EXPECT_EQ(st.nFormat, 2);
    EXPECT_EQ(st.nDevType, 11);
    EXPECT_TRUE(st.bIap);
    EXPECT_EQ(st.nTypeCode, 5 | 1 << 6);
    EXPECT_EQ(st.nPlatform, 2);
    EXPECT_EQ(st.nVersion[0], 3);
    EXPECT_EQ(st.nVersion[1], 1);
    EXPECT_EQ(st.nVersion[2], 7);

    // Format 1 keeps the short type code and no IAP.
    d[4] = 0x0F;
    // With d4 changed and only 20 symbols left, below 24, the decoder falls back to format 1, and
    // the platform reads 0.
    d.resize(20);
    ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, d), st));
    EXPECT_EQ(st.nFormat, 1);
    EXPECT_FALSE(st.bIap);
    EXPECT_EQ(st.nTypeCode, 5);
    EXPECT_EQ(st.nPlatform, 0);
}

TEST(IapLiftStatusTest, Format3FieldsAndProcessorRecords)
{
    // d24..d29: class 22, platform 3, type code 2427, localisation 254; then three records:
    // (slot 1, code 9, 2.10.200), (slot 2, code 1, 4.0.1), (slot 3 ...) cut by the count.
    Bytes d = Join(kPort0, {14, 0, 0x10, 0x05, 0, 0x01, 2, 3, 1, 7});
    // Padding the format-2 block to 24 symbols makes the format-3 fields start at d24.
    d.resize(24, 0);
    d = Join(d, {0x20, 0x05, 0x13, 0x2E, 0x27, 0x3F,                      // d24-d29
                 0x11, 0x0A, 0x20, 0x02, 0x08, 0x0B, 0x01, 0x01, 0x00, 0x04, 0x30});  // d30-d40
    // 24 + 6 + 11 = 41 symbols, with the processor records in d30 to d40.
    ASSERT_EQ(d.size(), 41u);
    IapLiftStatus st;
    ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, d), st));
    EXPECT_EQ(st.nFormat, 3);
    EXPECT_EQ(st.nClass, 22);
    EXPECT_EQ(st.nPlatform3, 3);
    EXPECT_EQ(st.nTypeCode3, 2427);
    EXPECT_EQ(st.nLocalization, 254);
    ASSERT_EQ(st.nCpuCount, 3);
    const IapCpuRecord want[3] = {{1, 9, 2, 10, 200}, {2, 1, 4, 0, 1}, {3, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(st.cpus[i].nSlot, want[i].nSlot) << i;
        EXPECT_EQ(st.cpus[i].nCode, want[i].nCode) << i;
        EXPECT_EQ(st.cpus[i].nMajor, want[i].nMajor) << i;
        EXPECT_EQ(st.cpus[i].nMinor, want[i].nMinor) << i;
        EXPECT_EQ(st.cpus[i].nBuild, want[i].nBuild) << i;
    }

    // n = 40: no third record; n = 35: the second's slot is read from d35 alone.
    Bytes d40(d.begin(), d.begin() + 40);
    ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, d40), st));
    EXPECT_EQ(st.nCpuCount, 2);
    Bytes d34(d.begin(), d.begin() + 34);
    ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, d34), st));
    EXPECT_EQ(st.nCpuCount, 1);
    EXPECT_EQ(st.cpus[0].nMinor, 10);
    EXPECT_EQ(st.cpus[0].nBuild, 0);  // d34 and d35 lie beyond the count

    // A second record of slot 0 ends the list, whatever follows.
    Bytes gap = d;
    gap[35] = 0x03;
    ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, gap), st));
    EXPECT_EQ(st.nCpuCount, 1);
    // A first record of slot 0 is still reported, for the loader to reject.
    Bytes first0 = d;
    first0[30] = 0x10;
    ASSERT_TRUE(IapDecodeLiftStatus(Answer(26, first0), st));
    EXPECT_EQ(st.cpus[0].nSlot, 0);
    EXPECT_GE(st.nCpuCount, 1);
}

TEST(IapProbeAnswers, ParametersAndNodeStatus)
{
    int addr, val;
    // A port-15 answer for address 8 yields a word whose high byte is compared with kIapNvramOn.
    ASSERT_TRUE(IapLiftParam(Answer(26, Join(kPort15, {0x08, 0x10, 0x13, 0x15})), addr, val));
    EXPECT_EQ(addr, 8);
    EXPECT_EQ(val >> 8, kIapNvramOn);
    // Byte answers and other ports do not count.
    EXPECT_FALSE(IapLiftParam(Answer(26, Join(kPort15, {0x05, 0x2A, 0x32, 0x30})), addr, val));
    EXPECT_FALSE(IapLiftParam(Answer(26, Join(kPort0, {0x08, 0x10, 0x13, 0x15})), addr, val));

    bool ready = false;
    // Readiness is read from the fourth data symbol of a command-24 answer: 0x01 is ready and 0x3E
    // is not. A status with only three data symbols (9 symbols in all) still parses, as not ready.
    // Command 25 is refused.
    ASSERT_TRUE(IapHubReady(Answer(24, {0, 0, 0, 0x01}), ready));
    EXPECT_TRUE(ready);
    ASSERT_TRUE(IapHubReady(Answer(24, {0, 0, 0, 0x3E}), ready));
    EXPECT_FALSE(ready);
    ASSERT_TRUE(IapHubReady(Answer(24, {0, 0, 1}), ready));
    EXPECT_FALSE(ready);
    EXPECT_FALSE(IapHubReady(Answer(25, {0, 0, 0, 1}), ready));

    int low, high;
    // The second processor's version is taken only from a command-10 answer; the same symbols
    // under command 24 are refused.
    ASSERT_TRUE(IapHubSecondVersion(Answer(10, {0x07, 0x25, 0x0E, 0x30}), low, high));
    EXPECT_EQ(low, 0xC3);
    EXPECT_EQ(high, 0xA5);
    EXPECT_FALSE(IapHubSecondVersion(Answer(24, {0x07, 0x25, 0x0E, 0x30}), low, high));
}
