// The console geography tree and its tables: attributes, conversions, messages, errors, files.
#include "BadLog.h"
#include "ErrorXML.h"
#include "Group.h"
#include "Home.h"
#include "KavrexTabUserDisp.h"
#include "Lift.h"
#include "LiftInGroup.h"
#include "NumberText.h"
#include "Text.h"
#include "Punct.h"
#include "Root.h"
#include "StringTable.h"
#include "Street.h"
#include "TestServices.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {
// A created root that loads a text; an ErrorXML is returned instead of thrown.
struct Loaded {
    // Declared before root, so it is built before the load starts and outlives the root.
    RecordingMessageBoxes boxes;
    CRoot root;
    // Empty when the load finished without throwing; otherwise holds the first ErrorXML the load
    // raised.
    std::optional<ErrorXML> error;

    explicit Loaded(const std::string& text)
    {
        // A failed XMLCreate does not stop the load: XMLLoadString then throws "Ошибка при
        // создании XML анализатора", which ends up in error.
        EXPECT_TRUE(root.XMLCreate());
        try {
            root.XMLLoadString(text);
        } catch (const ErrorXML& e) {
            error = e;
        }
    }
};

// at() throws std::out_of_range for a missing child, so a wrong tree fails the test instead of
// reading past the vector.
CNodeTreeB* Child(CNodeTreeB* n, size_t i) { return n->m_vChild.at(i).get(); }
// Walks place, street, home, lift by index; dynamic_cast gives null when the node at that spot is
// not a CLift.
CLift* LiftAt(CNodeTreeB& root, size_t p, size_t s, size_t h, size_t l)
{
    return dynamic_cast<CLift*>(Child(Child(Child(Child(&root, p), s), h), l));
}
// Unchecked static_cast: only use it where the root's child is known to be a place.
CPunctB* PunctAt(CNodeTreeB& root, size_t p) { return static_cast<CPunctB*>(Child(&root, p)); }

// Fills the two placeholders of string-table text id with a and b, building the exact message box
// text the loader is expected to show.
std::string Fill(int id, const std::string& a, const std::string& b)
{
    return FillText(StringTable::TextOrS(id), {a, b});
}

// Both console fixture documents must pass this, so any field the loader reads differently from
// the file and from the text fails here.
void ExpectConsoleFixture(CRoot& root)
{
    EXPECT_EQ(root.m_strName, "Пульт ОДС");
    EXPECT_EQ(root.m_nTimeAsk, 1);  // whatever the document says
    EXPECT_EQ(root.m_nTimeDriv, 120);
    EXPECT_EQ(root.m_nTimeGGS, 180);
    // 07:30:15 counted in seconds after the base: 7*3600 + 30*60 + 15 = 27015.
    EXPECT_EQ(root.m_Timer, kConfigTimeBase + std::chrono::seconds(7 * 3600 + 30 * 60 + 15));
    EXPECT_EQ(GuidToText(root.m_guid), "0123456789ABCDEF0123456789ABCDEF");
    // 4000000000 is above INT32_MAX, so this passes only if CRC is read into an unsigned field.
    EXPECT_EQ(root.m_nCRC, 4000000000u);
    EXPECT_TRUE(root.m_bEnableGCM);
    ASSERT_EQ(root.m_vChild.size(), 1u);
    auto* punct = dynamic_cast<CPunct*>(PunctAt(root, 0));
    ASSERT_NE(punct, nullptr);
    EXPECT_EQ(punct->m_strName, "Заречный район");
    EXPECT_EQ(punct->m_nSizeLiftGrpW, 40);
    EXPECT_EQ(punct->m_nSizeLiftGrpH, 24);
    // Colour packed as r + g*256 + b*65536: 10 + 5120 + 1966080 = 1971210.
    EXPECT_EQ(punct->m_clrFonGrp, 10u + 20u * 256 + 30u * 65536);
    auto* street = dynamic_cast<CStreet*>(Child(punct, 0));
    ASSERT_NE(street, nullptr);
    EXPECT_EQ(street->m_strName, "улица Ленина");
    EXPECT_EQ(street->m_clrFon, 1u + 2u * 256);
    auto* home = dynamic_cast<CHome*>(Child(street, 0));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->m_strName, "дом 12");
    CLift* lift = LiftAt(root, 0, 0, 0, 0);
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->m_strName, "Лифт 1");
    EXPECT_EQ(lift->m_strID, "П1");
    EXPECT_EQ(lift->m_nSubNet, 2);
    EXPECT_EQ(lift->m_nUM, 3);
    EXPECT_EQ(lift->m_nSlot, 4);
    EXPECT_EQ(lift->m_nAddr, 5);  // the device address
    EXPECT_EQ(lift->m_strComment, "Замена\r\nканатов");
    EXPECT_EQ(lift->m_hItem, 0u);
    ASSERT_TRUE(lift->m_tabState && lift->m_tabOut);
    ASSERT_EQ(lift->m_tabState->size(), 1u);
    // State and output tables are keyed by their Number, so at(1) looks up a number, not a
    // position.
    EXPECT_EQ(lift->m_tabState->at(1)->m_strShortName, "Авария");
    EXPECT_EQ(lift->m_tabState->m_pParent, lift);
    EXPECT_EQ(lift->m_tabOut->at(2)->m_strShortOn, "Вкл");
    EXPECT_EQ(LiftAt(root, 0, 0, 0, 1)->m_nIDPro, 17);
    ASSERT_EQ(root.m_tabKey.size(), 1u);
    EXPECT_EQ(root.m_tabKey[0]->m_strOwner, " Иванов ");  // key texts keep their blanks

    ASSERT_EQ(punct->m_groupRoot.m_vGroup.size(), 1u);
    auto* group = dynamic_cast<CGroup*>(punct->m_groupRoot.m_vGroup[0].get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_strName, "Группа А");
    EXPECT_EQ(group->m_rect.left, 1);
    EXPECT_EQ(group->m_rect.top, 2);
    // A Rect with only two values leaves right and bottom at zero.
    EXPECT_EQ(group->m_rect.right, 0);
    ASSERT_EQ(group->m_vLift.size(), 2u);
    // Sorted by stored bytes: 0x11 before 0xAA.
    EXPECT_EQ(group->m_vLift[0]->m_pLift, lift);
    EXPECT_EQ(group->m_vLift[1]->m_pLift, LiftAt(root, 0, 0, 0, 1));
    EXPECT_EQ(group->m_vLift[1]->m_point.x, 5);
    EXPECT_EQ(group->m_vLift[1]->m_point.y, 6);
    EXPECT_EQ(punct->FindLiftRef(lift->m_guid), group->m_vLift[0].get());
    EXPECT_EQ(punct->FindLiftByGuid(LiftAt(root, 0, 0, 0, 1)->m_guid), LiftAt(root, 0, 0, 0, 1));
    EXPECT_EQ(punct->FindLiftByGuid(Guid{}), nullptr);
}
}  // namespace

// The windows-1251 file and a UTF-8 text whose declaration says 1251 must give the same tree; the
// string load therefore reads the text as UTF-8 whatever it declares.
TEST(ConsoleTree, Windows1251FileAndUtf8TextGiveTheSameTree)
{
    RecordingMessageBoxes boxes;
    CRoot fromFile;
    ASSERT_TRUE(fromFile.XMLCreate());
    fromFile.XMLLoadFile(KAVREX_TEST_DATA "/console_1251.xml");
    ExpectConsoleFixture(fromFile);

    CRoot fromText;
    ASSERT_TRUE(fromText.XMLCreate());
    fromText.XMLLoadString(ReadFile(KAVREX_TEST_DATA "/console_utf8_declared_1251.xml"));
    ExpectConsoleFixture(fromText);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Each text of a lift lands in its own field, trimmed; a lift without them has every one empty
// and no state or output table.
TEST(ConsoleTree, EveryLiftTextIsReadTrimmedIntoItsOwnField)
{
    // A table of member pointers lets one loop check all 21 lift texts against their own fields.
    const struct {
        const char* attr;
        SparseText CLiftB::*field;
    } cases[] = {
        {"NameLock", &CLiftB::m_strNameLock},   {"Owner", &CLiftB::m_strOwner},         {"ServBrig", &CLiftB::m_strServBrig},
        {"Mehan", &CLiftB::m_strMehan},         {"RegNum", &CLiftB::m_strRegNum},       {"Model", &CLiftB::m_strModel},
        {"Wight", &CLiftB::m_strWight},         {"Speed", &CLiftB::m_strSpeed},         {"TotlStop", &CLiftB::m_strTotlStop},
        {"JobYear", &CLiftB::m_strJobYear},     {"DatTO", &CLiftB::m_strDatTO},         {"Manuf", &CLiftB::m_strManuf},
        {"Reduct", &CLiftB::m_strReduct},       {"ElDriver", &CLiftB::m_strElDriver},   {"Kanat", &CLiftB::m_strKanat},
        {"SkafManag", &CLiftB::m_strSkafManag}, {"SignalMan", &CLiftB::m_strSignalMan}, {"FactoryNumLU", &CLiftB::m_strFactoryNumLU},
        {"NameFloor", &CLiftB::m_strNameFloor}, {"Comment", &CLiftB::m_strComment},     {"VideoCmd", &CLiftB::m_strVideoCmd},
    };
    std::string attrs;
    // Each value gets two leading blanks and one trailing blank, e.g. Owner="  Owner текст ", and
    // is expected back as "Owner текст".
    for (const auto& c : cases) attrs += std::string(" ") + c.attr + "=\"  " + c.attr + " текст \"";
    // The second lift's Owner holds only blanks, which trims to empty; it also has no state or
    // output table.
    Loaded l("<PULT><DISP><STREET><HOME><LIFT" + attrs + " Access=\"3\"/><LIFT Owner=\"   \"/></HOME></STREET></DISP></PULT>");
    ASSERT_FALSE(l.error) << l.error->m_strText;
    CLift* full = LiftAt(l.root, 0, 0, 0, 0);
    CLift* bare = LiftAt(l.root, 0, 0, 0, 1);
    for (const auto& c : cases) {
        EXPECT_EQ(full->*c.field, std::string(c.attr) + " текст") << c.attr;
        EXPECT_TRUE((bare->*c.field).empty()) << c.attr;
        // Checks the string the SparseText converts to as well as empty(), so both views of an
        // absent text agree.
        EXPECT_EQ(static_cast<const std::string&>(bare->*c.field), "") << c.attr;
    }
    EXPECT_EQ(full->m_nAccess, 3);
    EXPECT_FALSE(bare->m_tabState);
    EXPECT_FALSE(bare->m_tabOut);
}

TEST(ConsoleTree, DuplicatesAndGroupReferencesAreReportedInOrder)
{
    RecordingMessageBoxes boxes;
    CRoot root;
    ASSERT_TRUE(root.XMLCreate());
    root.XMLLoadFile(KAVREX_TEST_DATA "/console_dups.xml");

    const std::string g1 = "00000001000000000000000000000000", g2 = "00000002000000000000000000000000",
                      g9 = "00000099000000000000000000000000";
    // The whole vector is compared, so the messages must come in exactly this order as well as
    // with these texts.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 "Мира,1,AS42013",
                                 "Мира,1S42012",
                                 "МираS42010",
                                 Fill(42007, g9, "G1"),
                                 Fill(42005, g2, "G1a"),
                                 Fill(42005, g1, "G1"),
                                 "ЦентрS42009",
                             }));
    // Every message is an informational OK box with the program's caption, shown directly rather
    // than posted.
    for (const auto& b : boxes.Boxes()) {
        EXPECT_EQ(b.type, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(b.caption, kAppCaption);
        EXPECT_FALSE(b.posted);
    }

    // Duplicates are kept; names differing in case are different names.
    ASSERT_EQ(root.m_vChild.size(), 3u);
    CPunctB* punct = PunctAt(root, 0);
    ASSERT_EQ(punct->m_vChild.size(), 3u);
    // "мира" is kept as a third child beside "Мира", because names differing in case are different
    // names.
    EXPECT_EQ(Child(punct, 2)->m_strName, "мира");
    ASSERT_EQ(Child(punct, 0)->m_vChild.size(), 2u);
    ASSERT_EQ(Child(Child(punct, 0), 0)->m_vChild.size(), 2u);  // the unknown element is skipped

    const auto& groups = punct->m_groupRoot.m_vGroup;
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0]->m_vLift.size(), 1u);  // the unresolved reference is dropped
    EXPECT_EQ(groups[0]->m_vLift[0]->m_pLift, LiftAt(root, 0, 0, 0, 0));
    const auto& nested = groups[0]->m_vGroup.at(0);
    // A nested group points back to its enclosing group and to the same place as that group.
    EXPECT_EQ(nested->m_pParent, groups[0].get());
    EXPECT_EQ(nested->m_pPunct, punct);
    ASSERT_EQ(nested->m_vLift.size(), 2u);  // a repeat inside one group is kept
    EXPECT_EQ(nested->m_vLift[1]->m_pLift, LiftAt(root, 0, 0, 0, 1));
    EXPECT_TRUE(groups[1]->m_vLift.empty());
    // GetRootNode from a group climbs through its place to the root.
    EXPECT_EQ(groups[1]->GetRootNode(), &root);
}

TEST(ConsoleTree, DefaultsOfElementsWithoutAttributes)
{
    Loaded l("<PULT><DISP><STREET><HOME><LIFT/></HOME></STREET><GROUP><LIFT/></GROUP></DISP></PULT>");
    ASSERT_FALSE(l.error);
    CRoot& r = l.root;
    // The defaults differ from the fixture's values (180 here, 120 there), so a default cannot be
    // mistaken for a read value.
    EXPECT_EQ(r.m_nTimeDriv, 180);
    EXPECT_EQ(r.m_nMaxVisibleRec, 5000);
    EXPECT_EQ(r.m_nAvtoCloseNewErr, 1);
    EXPECT_EQ(r.m_nAdrLift, 1);
    EXPECT_EQ(r.m_Timer, kConfigTimeBase);
    CPunctB* p = PunctAt(r, 0);
    EXPECT_EQ(p->m_nSpeakGDP, 1);
    EXPECT_EQ(p->m_nTypViewLift, 2);
    EXPECT_EQ(p->m_nSizeLiftGrpW, 32);
    EXPECT_EQ(p->m_clrFonGrp, ConfigRgb(255, 255, 255));
    EXPECT_EQ(p->m_nAvtoGGS, 1);
    CLift* lift = LiftAt(r, 0, 0, 0, 0);
    // An absent SubNet is -1, not 0.
    EXPECT_EQ(lift->m_nSubNet, -1);
    EXPECT_EQ(lift->m_nInsContr, 1);
    EXPECT_EQ(lift->m_guid, Guid{});
    EXPECT_EQ(lift->m_nIdDB, 0);
    const auto& g = p->m_groupRoot.m_vGroup.at(0);
    EXPECT_EQ(g->m_clrColor, ConfigRgb(255, 251, 240));
    // A reference without GUID resolves to the first lift without one.
    ASSERT_EQ(g->m_vLift.size(), 1u);
    EXPECT_EQ(g->m_vLift[0]->m_pLift, lift);
    EXPECT_TRUE(l.boxes.Boxes().empty());
}

TEST(ConsoleTree, AttributeConversions)
{
    // Traced cases: "5,6" gives {5,6,0,0} and "1:2" gives 1*3600 + 2*60 = 3720. Colour "256,1,2"
    // expects 256 + 131072, which matches each component cut to its low byte (256 becomes 0, 1
    // becomes 256, 2 becomes 131072). A bad first number ("a,2") zeroes the whole rect, and "-1"
    // as red gives 255. ";" is not a separator, so "7;8" keeps only 7. Blanks around the time
    // parts are allowed, and a lone "5" counts as hours.
    struct Case {
        const char* attrs;
        ConfigRect rect;
        uint32_t colour;
        int seconds;
    } cases[] = {
        {"Rect=\"5,6\" Color=\"255\" Time=\"1:2\"", {5, 6, 0, 0}, 255, 3720},
        {"Rect=\"1,2,3,4\" Color=\"256,1,2\" Time=\" 23 : 59 : 59 \"", {1, 2, 3, 4}, 256 + 2 * 65536, 86399},
        {"Rect=\"a,2\" Color=\"-1,0,0\" Time=\"ab\"", {0, 0, 0, 0}, 255, 0},
        {"Rect=\"7;8\" Color=\"1,x,3\" Time=\"5\"", {7, 0, 0, 0}, 1, 5 * 3600},
    };
    for (const auto& c : cases) {
        std::string attrs = c.attrs;
        // time.substr(4) turns Time="…" into ="…", so the text becomes the Timer attribute of PULT
        // while Rect and Color go on the group.
        std::string time = attrs.substr(attrs.find("Time="));
        std::string groupAttrs = attrs.substr(0, attrs.find(" Time="));
        Loaded l("<PULT Timer" + time.substr(4) + "><DISP><GROUP " + groupAttrs + "/></DISP></PULT>");
        ASSERT_FALSE(l.error) << c.attrs;
        const auto& g = PunctAt(l.root, 0)->m_groupRoot.m_vGroup.at(0);
        EXPECT_EQ(g->m_rect.left, c.rect.left) << c.attrs;
        EXPECT_EQ(g->m_rect.top, c.rect.top) << c.attrs;
        EXPECT_EQ(g->m_rect.right, c.rect.right) << c.attrs;
        EXPECT_EQ(g->m_rect.bottom, c.rect.bottom) << c.attrs;
        EXPECT_EQ(g->m_clrColor, c.colour) << c.attrs;
        EXPECT_EQ(l.root.m_Timer, kConfigTimeBase + std::chrono::seconds(c.seconds)) << c.attrs;
    }
}

// Only exactly 32 hex digits parse, in either case, printed back upper-case. Braces, dashes, 31 or
// 33 digits, a non-hex digit or an empty text all give the all-zero result, so the preset Data1 of
// 77 is not kept.
TEST(ConsoleTree, GuidTexts)
{
    struct Case {
        const char* text;
        const char* parsed;  // GuidToText of the result
    } cases[] = {
        {"0123456789abcdef0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
        {"{01234567-89AB-CDEF-0123-456789ABCDEF}", "00000000000000000000000000000000"},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", "00000000000000000000000000000000"},
        {"0123456789ABCDEF0123456789ABCDE", "00000000000000000000000000000000"},
        {"0123456789ABCDEF0123456789ABCDEF0", "00000000000000000000000000000000"},
        {"0123456789ABCDEF0123456789ABCDEG", "00000000000000000000000000000000"},
        {"", "00000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        Guid g;
        g.Data1 = 77;
        TextToGuid(c.text, g);
        EXPECT_EQ(GuidToText(g), c.parsed) << c.text;
    }
    // Stored byte order: Data1 little-endian first, so 0x00000100 sorts after 0x00000001 only
    // by its second byte, and before 0x00000002.
    Guid a, b, c;
    TextToGuid("00000100000000000000000000000000", a);
    TextToGuid("00000001000000000000000000000000", b);
    TextToGuid("00000002000000000000000000000000", c);
    EXPECT_TRUE(GuidLess(a, b));
    EXPECT_TRUE(GuidLess(b, c));
    // Data1 is stored little-endian, so its lowest byte (1 for b) comes first.
    EXPECT_EQ(GuidStorageBytes(b)[0], 1);
}

// Every failed conversion stops the load with "Ошибка при чтении параметра " plus the attribute
// and element names, and a conversion code. An empty or non-numeric value and "1.5" for an integer
// are type mismatches; -1 for the unsigned CRC and 9999999999 for Pulsar are overflows. For DISP
// and for a lift inside a group the element name comes out empty.
TEST(ConsoleTree, ConversionErrorsStopTheLoad)
{
    const std::string read = "Ошибка при чтении параметра ";
    struct Case {
        const char* text;
        const char* message;
        int32_t code;
    } cases[] = {
        {"<PULT><DISP><STREET><HOME><LIFT SubNet=\"\"/></HOME></STREET></DISP></PULT>", "SubNet элемента LIFT",
         kConvTypeMismatch},
        {"<PULT><DISP><STREET><HOME><LIFT SubNet=\"abc\"/></HOME></STREET></DISP></PULT>", "SubNet элемента LIFT",
         kConvTypeMismatch},
        {"<PULT TimeAsk=\"x\"/>", "TimeAsk элемента PULT", kConvTypeMismatch},
        {"<PULT CRC=\"-1\"/>", "CRC элемента PULT", kConvOverflow},
        {"<PULT EnableGCM=\"yes\"/>", "EnableGCM элемента PULT", kConvTypeMismatch},
        {"<PULT><DISP IdDB=\"q\"/></PULT>", "IdDB элемента ", kConvTypeMismatch},
        {"<PULT><DISP AskLift=\"1.5\"/></PULT>", "AskLift элемента DISP", kConvTypeMismatch},
        {"<PULT><DISP><GROUP Number=\"z\"/></DISP></PULT>", "Number элемента GROUP", kConvTypeMismatch},
        {"<PULT><DISP><GROUP><LIFT IdDB=\"w\"/></GROUP></DISP></PULT>", "IdDB элемента ", kConvTypeMismatch},
        {"<PULT><TabOut><Out Number=\"x\"/></TabOut></PULT>", "Number элемента Out", kConvTypeMismatch},
        {"<PULT><TabState><State Pulsar=\"9999999999\"/></TabState></PULT>", "Pulsar элемента State",
         kConvOverflow},
        {"<PULT><TabKey><Key Level=\"?\"/></TabKey></PULT>", "Level элемента Key", kConvTypeMismatch},
    };
    for (const auto& c : cases) {
        Loaded l(c.text);
        ASSERT_TRUE(l.error) << c.text;
        EXPECT_EQ(l.error->m_strText, read + c.message) << c.text;
        EXPECT_EQ(l.error->m_nCode, c.code) << c.text;
    }
    // The error-log suffix names the conversion's failure.
    Loaded l(cases[0].text);
    // FormatErrorText adds the code in decimal and in hex, then its text: -2147352571
    // (0x80020005).
    EXPECT_EQ(FormatErrorText(l.error->m_strText, l.error->m_nCode),
              read + "SubNet элемента LIFT: -2147352571 (0x80020005) - Несоответствие типа");
}

// The first place "a" stays attached. Place "b", whose lift failed on Addr, is freed with the lift
// "ok" already read, and "c" is never reached.
TEST(ConsoleTree, ErrorKeepsWhatWasAttachedBefore)
{
    Loaded l("<PULT><DISP Name=\"a\"><STREET Name=\"s\"/></DISP>"
             "<DISP Name=\"b\"><STREET Name=\"t\"><HOME Name=\"h\"><LIFT Name=\"ok\"/><LIFT Addr=\"x\"/></HOME></STREET></DISP>"
             "<DISP Name=\"c\"/></PULT>");
    ASSERT_TRUE(l.error);
    EXPECT_EQ(l.error->m_strText, "Ошибка при чтении параметра Addr элемента LIFT");
    ASSERT_EQ(l.root.m_vChild.size(), 1u);  // the place that failed is freed, the next never read
    EXPECT_EQ(l.root.m_vChild[0]->m_strName, "a");
}

// A lower-case "state" element is read like State, and the same number replaces the earlier entry,
// trimmed. A State without Number lands at 0 with defaults Pulsar 1 and GroupSost 11. Other is
// skipped, and a second TabState adds to the same table. Keys form a list in document order with
// repeats kept and blanks not trimmed.
TEST(ConsoleTree, Tables)
{
    Loaded l("<PULT><TabState><State Number=\"3\" ShortName=\"first\"/><state Number=\"3\" ShortName=\"  second \"/>"
             "<State/><Other/></TabState><TabState><State Number=\"9\"/></TabState>"
             "<TabOut><Out Number=\"1\" ShortOn=\"a\" ShortOff=\"b\" LongOn=\"c\" LongOff=\"d\" Disabl=\"1\" InsLog=\"2\" IdDB=\"5\"/>"
             "<Out Number=\"1\" ShortOn=\"again\"/></TabOut>"
             "<TabKey><Key Number=\"2\" Owner=\" o \" Comm=\" c \"/><Key Number=\"1\"/><Key Number=\"2\"/></TabKey></PULT>");
    ASSERT_FALSE(l.error);
    const auto& states = l.root.m_tabState;
    ASSERT_EQ(states.size(), 3u);  // 0, 3 and 9: a second TabState adds to the same table
    EXPECT_EQ(states.at(3)->m_strShortName, "second");
    EXPECT_EQ(states.at(3)->m_pParent, &l.root.m_tabState);
    EXPECT_EQ(states.at(0)->m_nPulsar, 1);
    EXPECT_EQ(states.at(0)->m_nGroupSost, 11);
    ASSERT_EQ(l.root.m_tabOut.size(), 1u);
    EXPECT_EQ(l.root.m_tabOut.at(1)->m_strShortOn, "again");
    const auto& keys = l.root.m_tabKey;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0]->m_nNumber, 2);
    EXPECT_EQ(keys[1]->m_nNumber, 1);
    EXPECT_EQ(keys[2]->m_nNumber, 2);
    EXPECT_EQ(keys[0]->m_strComm, " c ");

    // Loaded separately because in the first document the second Out 1, with only ShortOn,
    // replaced the full one.
    Loaded out("<PULT><TabOut><Out Number=\"1\" ShortOn=\"a\" ShortOff=\"b\" LongOn=\"c\" LongOff=\"d\" Disabl=\"1\" "
               "InsLog=\"2\" IdDB=\"5\"/></TabOut></PULT>");
    const auto& o = out.root.m_tabOut.at(1);
    EXPECT_EQ(o->m_strShortOff, "b");
    EXPECT_EQ(o->m_strLongOn, "c");
    EXPECT_EQ(o->m_strLongOff, "d");
    EXPECT_EQ(o->m_nDisabl, 1);
    EXPECT_EQ(o->m_nInsLog, 2);
    EXPECT_EQ(o->m_nIdDB, 5);
}

// A Protect document loads without error and attaches nothing. A malformed file fails with
// kNotLoaded and a missing one with ENOENT. No case shows a message box or leaves children.
TEST(ConsoleTree, DocumentsThatLoadNothingOrFail)
{
    WriteFile("protect.xml", "<?xml version=\"1.0\"?><Protect><TabUserDisp/></Protect>");
    WriteFile("broken.xml", "<?xml version=\"1.0\"?><PULT><DISP></PULT>");
    struct Case {
        const char* path;
        const char* text;  // null: loads, nothing in it
        int32_t code;
    } cases[] = {
        {"protect.xml", nullptr, 0},
        {"broken.xml", "Ошибка m_XMLDOM->load", XmlDocument::kNotLoaded},
        {"missing.xml", "Ошибка m_XMLDOM->load", ENOENT},
    };
    for (const auto& c : cases) {
        RecordingMessageBoxes boxes;
        CRoot root;
        ASSERT_TRUE(root.XMLCreate());
        try {
            root.XMLLoadFile(c.path);
            EXPECT_EQ(c.text, nullptr) << c.path;
        } catch (const ErrorXML& e) {
            ASSERT_NE(c.text, nullptr) << c.path;
            EXPECT_EQ(e.m_strText, c.text) << c.path;
            EXPECT_EQ(e.m_nCode, c.code) << c.path;
        }
        EXPECT_TRUE(root.m_vChild.empty()) << c.path;
        EXPECT_TRUE(boxes.Boxes().empty()) << c.path;
    }

    // String loads report differently from file loads: an unclosed PULT gives "Ошибка loadXML"
    // with code 1.
    Loaded protect("<Protect/>");
    EXPECT_FALSE(protect.error);
    Loaded broken("<PULT>");
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->m_strText, "Ошибка loadXML");
    EXPECT_EQ(broken.error->m_nCode, 1);
}

// Anything after the root, here a NUL byte and an element, makes the document fail. Nothing is
// attached from the text or from the file version, each with its own error text and code.
TEST(ConsoleTree, ANulByteAfterTheRootIsNotWellFormed)
{
    const std::string text = std::string("<PULT Name=\"p\"><DISP Name=\"d\"/></PULT>") + '\0' + "<junk>";
    Loaded fromText(text);
    ASSERT_TRUE(fromText.error);
    EXPECT_EQ(fromText.error->m_strText, "Ошибка loadXML");
    EXPECT_EQ(fromText.error->m_nCode, 1);
    EXPECT_TRUE(fromText.root.m_vChild.empty());

    WriteFile("nul.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + text);
    CRoot root;
    ASSERT_TRUE(root.XMLCreate());
    try {
        root.XMLLoadFile("nul.xml");
        ADD_FAILURE() << "loaded";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.m_strText, "Ошибка m_XMLDOM->load");
        EXPECT_EQ(e.m_nCode, XmlDocument::kNotLoaded);
    }
    EXPECT_TRUE(root.m_vChild.empty());
}

// Only s3 and s99999 repeat, giving one message each; S3 differs in case and raises none. Index
// 99999 holding s99999 shows the streets keep document order.
TEST(ConsoleTree, AHundredThousandStreetsUnderOnePlace)
{
    // Distinct names, then two that repeat an early and a late one: the same messages.
    constexpr int kStreets = 100000;
    std::string text = "<PULT><DISP Name=\"d\">";
    for (int n = 0; n < kStreets; ++n) text += "<STREET Name=\"s" + std::to_string(n) + "\"/>";
    text += "<STREET Name=\"s3\"/><STREET Name=\"s99999\"/><STREET Name=\"S3\"/></DISP></PULT>";
    Loaded loaded(text);
    ASSERT_FALSE(loaded.error);
    CPunctB* punct = PunctAt(loaded.root, 0);
    ASSERT_EQ(punct->m_vChild.size(), size_t(kStreets + 3));
    EXPECT_EQ(Child(punct, kStreets - 1)->m_strName, "s99999");
    EXPECT_EQ(loaded.boxes.Texts(), (std::vector<std::string>{"s3S42010", "s99999S42010"}));
}

// The same root is used for both attempts; without XMLCreate, both the text and the file load
// throw the creation error.
TEST(ConsoleTree, LoadWithoutDocumentThrows)
{
    CRoot root;  // XMLCreate never called, or failed and ignored
    for (int file = 0; file < 2; ++file) {
        try {
            if (file)
                root.XMLLoadFile(KAVREX_TEST_DATA "/console_1251.xml");
            else
                root.XMLLoadString("<PULT/>");
            ADD_FAILURE() << "no error";
        } catch (const ErrorXML& e) {
            EXPECT_EQ(e.m_strText, "Ошибка при создании XML анализатора");
        }
    }
}

// CRoot's OnError shows nothing. CKavrexTabUserDisp drops OnMessage but shows OnError as a plain
// MB_OK box with the given text, so exactly one box is recorded.
TEST(ConsoleTree, RootHooks)
{
    RecordingMessageBoxes boxes;
    CRoot root;
    root.OnError("silent", 1, 1);
    CKavrexTabUserDisp users;
    users.OnMessage("dropped", 0);
    users.OnError("shown", 5, 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "shown");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_OK);
}

// Deleting a CLift through a CDev or a CNodeTreeB pointer is only well defined if that base has a
// virtual destructor; both paths are run here.
TEST(ConsoleTree, LiftIsDestroyedThroughEitherBase)
{
    std::unique_ptr<CDev> dev = std::make_unique<CLift>(nullptr);
    dev.reset();
    std::unique_ptr<CNodeTreeB> node = std::make_unique<CLift>(nullptr);
    node.reset();
}
