// The network-structure document loaded into the network model.
#include "Dev.h"
#include "DevTab.h"
#include "ErrorXML.h"
#include "LinkCLL.h"
#include "LinkNet.h"
#include "NetFixture.h"
#include "NumberText.h"
#include "Pult.h"
#include "Slot.h"
#include "TestServices.h"
#include "Um.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {
// Runs XMLCreate and then XMLLoadString. An ErrorXML thrown by either comes back as the result and
// success gives nullopt, so tests check the error's text and code without try blocks. Any other
// exception type still propagates.
std::optional<ErrorXML> Load(CDisp& disp, const std::string& text)
{
    try {
        disp.XMLCreate();
        disp.XMLLoadString(text);
    } catch (const ErrorXML& e) {
        return e;
    }
    return std::nullopt;
}

// Widens a fixed byte array into ints so a failed EXPECT_EQ prints numbers rather than characters.
// N comes from the array type, for example 4 for m_IP and 6 for m_MAC.
template <size_t N>
std::array<int, N> Bytes(const uint8_t (&b)[N])
{
    std::array<int, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = b[i];
    return out;
}

// Puts inner markup in slot 7 of node 2 under a subnet with no Number. That is why the error texts
// below read "Slot 2:7", "Device 2:7:5" and "Link(2:7)->…".
std::string Slot(const std::string& inner) { return "<Disp><Pult><Um Number=\"2\"><Slot Number=\"7\">" + inner + "</Slot></Um></Pult></Disp>"; }
}  // namespace

TEST(NetStruct, FixtureLoads)
{
    RecordingDisp disp;
    // Load returns nullopt on success, so ASSERT_FALSE means the whole fixture document was read
    // without an error.
    ASSERT_FALSE(Load(disp, ReadFile(KAVREX_TEST_DATA "/netstruct.xml")));
    EXPECT_EQ(disp.m_nNumber, 1);
    EXPECT_EQ(disp.m_strName, "Сеть города");
    ASSERT_EQ(disp.m_PultTab.Count(), 2u);
    CPult* pult = disp.m_PultTab.At(0);
    EXPECT_EQ(pult->m_nNumber, 3);
    EXPECT_EQ(pult->m_strName, "Север");
    EXPECT_TRUE(pult->m_bDefault);
    EXPECT_EQ(pult->m_pDisp, &disp);
    ASSERT_EQ(pult->m_UmTab.Count(), 2u);
    CUm* um = pult->m_UmTab.Find(1);
    ASSERT_NE(um, nullptr);
    EXPECT_TRUE(um->m_bNoAdmin);
    EXPECT_EQ(um->m_strNote, "узел 1");
    EXPECT_EQ(um->m_pPult, pult);
    ASSERT_EQ(um->m_SlotTab.Count(), 2u);  // the lower-case slot is read, the unknown element skipped

    CSlot* slot = um->m_SlotTab.Find(2);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->m_pUm, um);
    EXPECT_EQ(slot->m_nTypSlot, 35);
    EXPECT_TRUE(slot->m_bProgram);
    EXPECT_EQ(slot->m_nLinkUM, 4);
    EXPECT_EQ(slot->m_nLinkSlot, 5);
    // m_nType is not set from the document; it keeps the construction default of -1 also seen in
    // NetModel.ConstructionDefaults.
    EXPECT_EQ(slot->m_nType, -1);
    CSlot* bare = um->m_SlotTab.Find(3);
    // A slot without LinkUM, LinkSlot or TypSlot attributes keeps -1, -1 and 0.
    EXPECT_EQ(bare->m_nLinkUM, -1);
    EXPECT_EQ(bare->m_nLinkSlot, -1);
    EXPECT_EQ(bare->m_nTypSlot, 0);

    ASSERT_EQ(slot->m_LinkNetTab.Count(), 2u);
    EXPECT_EQ(slot->m_LinkNetTab.At(0)->m_nUM, 4);
    EXPECT_EQ(slot->m_LinkNetTab.At(0)->m_nSlot, 1);
    // VolRec and VolPlay belong to the TabLinkCLL element itself and land on the table, not on its
    // items.
    EXPECT_EQ(slot->m_LinkCLLTab.m_nVolRec, 7);
    EXPECT_EQ(slot->m_LinkCLLTab.m_nVolPlay, 8);
    ASSERT_EQ(slot->m_LinkCLLTab.Count(), 3u);
    CLinkCLL* cll = slot->m_LinkCLLTab.At(0);
    EXPECT_EQ(cll->m_nUM, 2);
    EXPECT_EQ(cll->m_nSlot, 3);
    EXPECT_EQ(cll->m_nTimeLife, 10);
    EXPECT_EQ(cll->m_nTypModem, 11);
    EXPECT_EQ(cll->m_nTimeLink, 12);
    EXPECT_EQ(cll->m_strFone, "8-800");
    EXPECT_EQ(Bytes(cll->m_IP), (std::array<int, 4>{192, 168, 1, 20}));
    EXPECT_EQ(Bytes(cll->m_IPDop1), (std::array<int, 4>{10, 0, 0, 0}));  // 300 fits no byte
    EXPECT_EQ(Bytes(cll->m_IPDop2), (std::array<int, 4>{1, 2, 0, 0}));
    EXPECT_EQ(Bytes(cll->m_Mask), (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(Bytes(cll->m_GTW), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(cll->m_MAC), (std::array<int, 6>{0x00, 0xA0, 0xC9, 0xFF, 0x0A, 0x1B}));
    EXPECT_EQ(cll->m_nDataPort, 1);  // the low 16 bits
    EXPECT_EQ(cll->m_nVoicePort, 5060);
    EXPECT_EQ(cll->m_strNote, "основной");
    // Eleven digits, or a letter beyond F: no address, no error; absent UM keeps 255.
    EXPECT_EQ(Bytes(slot->m_LinkCLLTab.At(1)->m_MAC), (std::array<int, 6>{}));
    EXPECT_EQ(Bytes(slot->m_LinkCLLTab.At(2)->m_MAC), (std::array<int, 6>{}));
    EXPECT_EQ(slot->m_LinkCLLTab.At(1)->m_nUM, 255);
    // An absent TimeLink also reads as 255, like the absent UM.
    EXPECT_EQ(slot->m_LinkCLLTab.At(1)->m_nTimeLink, 255);

    ASSERT_EQ(slot->m_DevTab.Count(), 2u);
    // At follows document order; each device gets a back-pointer to the slot that holds it.
    EXPECT_EQ(slot->m_DevTab.At(1)->m_nAddr, 6);
    EXPECT_EQ(slot->m_DevTab.At(1)->m_pSlot, slot);
}

TEST(NetStruct, UniquenessRules)
{
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"<Disp><Pult Number=\"3\"/><Pult Number=\"3\"/></Disp>", "Subnet 3 already exist in structure"},
        {"<Disp><Pult><Um Number=\"4\"/><Um Number=\"4\"/></Pult></Disp>", "Node 4 already exist in structure"},
        {"<Disp><Pult><Um Number=\"2\"><Slot Number=\"7\"/><Slot Number=\"7\"/></Um></Pult></Disp>",
         "Slot 2:7 already exist in structure"},
        {Slot("<TabLinkNet><LinkNet UM=\"4\" Slot=\"1\"/><LinkNet UM=\"4\" Slot=\"1\"/></TabLinkNet>"),
         "Link(2:7)->(1:4) already exist in structure"},
        {Slot("<TabLinkNet><LinkNet UM=\"4\" Slot=\"1\"/></TabLinkNet><TabLinkNet><LinkNet UM=\"4\" Slot=\"1\"/></TabLinkNet>"),
         "Link(2:7)->(1:4) already exist in structure"},
        {Slot("<TabLinkCLL><LinkCLL Number=\"1\" UM=\"4\" Slot=\"1\"/><LinkCLL Number=\"1\" UM=\"6\" Slot=\"5\"/></TabLinkCLL>"),
         "Link (2:7)->(5:6) already exist in structure"},
        {Slot("<TabDev><Dev Addr=\"5\"/><Dev Addr=\"5\"/></TabDev>"), "Device 2:7:5 already exist in structute"},
    };
    // The second LinkNet case spreads the pair over two TabLinkNet elements, so the check runs
    // against the slot's whole table. For LinkCLL, two items with the same Number but different UM
    // and Slot still collide, and the message shows the second item's (5:6).
    for (const auto& c : cases) {
        RecordingDisp disp;
        auto e = Load(disp, c.text);
        ASSERT_TRUE(e) << c.text;
        EXPECT_EQ(e->m_strText, c.message) << c.text;
        // Uniqueness failures carry code 0, while conversion failures in ReadErrors carry a kConv
        // code.
        EXPECT_EQ(e->m_nCode, 0) << c.text;
    }
    // What came before stays, the duplicate is not attached.
    RecordingDisp disp;
    // Loading stops at the first error, so subnet 9 after the duplicate is never read.
    ASSERT_TRUE(Load(disp, "<Disp><Pult Number=\"3\" Name=\"first\"/><Pult Number=\"3\" Name=\"second\"/><Pult Number=\"9\"/></Disp>"));
    ASSERT_EQ(disp.m_PultTab.Count(), 1u);
    EXPECT_EQ(disp.m_PultTab.At(0)->m_strName, "first");
    // The subnet, node and slot around a failure are partly loaded and not attached either.
    RecordingDisp devs;
    // The failure happens deep inside subnet 2, and that subnet is dropped together with its node
    // and slot. Subnet 1, finished earlier, stays.
    ASSERT_TRUE(Load(devs, "<Disp><Pult Number=\"1\"/><Pult Number=\"2\"><Um><Slot><TabDev><Dev Addr=\"5\"/>"
                           "<Dev Addr=\"5\"/></TabDev></Slot></Um></Pult></Disp>"));
    ASSERT_EQ(devs.m_PultTab.Count(), 1u);
    EXPECT_EQ(devs.m_PultTab.At(0)->m_nNumber, 1);
}

TEST(NetStruct, AHundredThousandDevicesBehindOneSlot)
{
    constexpr int kDevices = 100000;
    std::string devs;
    // Addresses run downward, so document order differs from numeric order. At follows the
    // document and Find follows Addr: address n sits at index kDevices - n.
    for (int n = kDevices; n > 0; --n) devs += "<Dev Addr=\"" + std::to_string(n) + "\"/>";
    const std::string text = Slot("<TabDev>" + devs + "</TabDev>");
    RecordingDisp disp;
    ASSERT_FALSE(Load(disp, text));
    const CDevTab& tab = disp.m_PultTab.At(0)->m_UmTab.At(0)->m_SlotTab.At(0)->m_DevTab;
    ASSERT_EQ(tab.Count(), size_t(kDevices));
    EXPECT_EQ(tab.At(0)->m_nAddr, kDevices);  // document order
    EXPECT_EQ(tab.At(kDevices - 1)->m_nAddr, 1);
    // Address 777 sits at index 100000 - 777 = 99223.
    EXPECT_EQ(tab.Find(777), tab.At(kDevices - 777));
    EXPECT_EQ(tab.Find(0), nullptr);

    // Loading again empties the tables first: the same numbers are new again.
    disp.XMLLoadString(text);
    // A second XMLLoadString on the same root needs no new XMLCreate. It also raises no duplicate
    // error, because the tables are emptied before reading.
    EXPECT_EQ(disp.m_PultTab.At(0)->m_UmTab.At(0)->m_SlotTab.At(0)->m_DevTab.Count(), size_t(kDevices));

    // A repeat at the end of the long list is still found, with the same message.
    RecordingDisp repeated;
    // Address 5 repeats after all 100000 entries, and the check still finds the earlier one.
    auto e = Load(repeated, Slot("<TabDev>" + devs + "<Dev Addr=\"5\"/></TabDev>"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_strText, "Device 2:7:5 already exist in structute");
}

TEST(NetStruct, ReadErrors)
{
    struct Case {
        std::string text;
        const char* message;
        // The expected m_nCode: a kConv code for an attribute that does not convert, or 1 for text
        // the parser cannot load.
        int32_t code;
    } cases[] = {
        {"<Disp Number=\"x\"/>", "Error read параметра Number элемента Disp", kConvTypeMismatch},
        {"<Disp><Pult Number=\"x\"/></Disp>", "Error read параметра Number элемента Pult", kConvTypeMismatch},
        {"<Disp><Pult Default=\"yes\"/></Disp>", "Error read параметра Default элемента Pult", kConvTypeMismatch},
        {"<Disp><Pult><Um Number=\"\"/></Pult></Disp>", "Ошибка при чтении параметра Number элемента Um",
         kConvTypeMismatch},
        {"<Disp><Pult><Um><Slot LinkUM=\"99999999999\"/></Um></Pult></Disp>",
         "Ошибка при чтении параметра LinkUM элемента Slot", kConvOverflow},
        {Slot("<TabDev><Dev Addr=\"a\"/></TabDev>"), "Error read параметра Addr элемента Dev", kConvTypeMismatch},
        {Slot("<TabLinkNet><LinkNet UM=\"u\"/></TabLinkNet>"), "Ошибка при чтении параметра UM элемента LinkNet",
         kConvTypeMismatch},
        {Slot("<TabLinkCLL VolRec=\"v\"/>"), "Ошибка при чтении параметра VolRec элемента TabLinkCLL", kConvTypeMismatch},
        {Slot("<TabLinkCLL><LinkCLL DataPort=\"p\"/></TabLinkCLL>"),
         "Ошибка при чтении параметра DataPort элемента LinkCLL", kConvTypeMismatch},
        {"<Disp><Pult>", "m_XMLDOM->loadXML", 1},
    };
    // Each case loads into a fresh root, so no case sees another's tables.
    for (const auto& c : cases) {
        RecordingDisp disp;
        auto e = Load(disp, c.text);
        ASSERT_TRUE(e) << c.text;
        EXPECT_EQ(e->m_strText, c.message) << c.text;
        EXPECT_EQ(e->m_nCode, c.code) << c.text;
    }
}

TEST(NetStruct, ReloadAndDocumentsWithoutDisp)
{
    RecordingDisp disp;
    ASSERT_FALSE(Load(disp, "<Disp><Pult Number=\"1\"/><Pult Number=\"2\"/></Disp>"));
    ASSERT_EQ(disp.m_PultTab.Count(), 2u);
    // A later load replaces the subnets; a text without Disp leaves the table empty.
    ASSERT_FALSE(Load(disp, "<!-- x --><PULT/>"));
    EXPECT_EQ(disp.m_PultTab.Count(), 0u);
    // The lower-case disp and pult are read, so element names match without regard to case, as
    // with the fixture's lower-case slot.
    ASSERT_FALSE(Load(disp, "<disp><pult Number=\"5\"/></disp>"));
    ASSERT_EQ(disp.m_PultTab.Count(), 1u);
    EXPECT_EQ(disp.m_PultTab.At(0)->m_nNumber, 5);

    RecordingDisp never;  // XMLCreate not called
    try {
        // Without XMLCreate there are no parsers, and the load throws instead of reading.
        never.XMLLoadString("<Disp/>");
        // Reached only if no exception was thrown.
        ADD_FAILURE() << "no error";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.m_strText, "Error create XML parsers");
    }
}
