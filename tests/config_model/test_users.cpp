// The users document: users and their sources, user groups, view profiles.
#include "ConfigXml.h"
#include "ErrorXML.h"
#include "Guid.h"
#include "LiftInGroup.h"
#include "GroupDisp.h"
#include "GroupP.h"
#include "KavrexTabUserDisp.h"
#include "LiftInGroupP.h"
#include "NumberText.h"
#include "Text.h"
#include "ProfilesP.h"
#include "PunctP.h"
#include "RootP.h"
#include "TestServices.h"
#include "UserDisp.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
// Casts the i-th child of the users table to a user. at() throws std::out_of_range when fewer
// users were loaded, so a short table fails the test with an exception instead of reading past the
// end.
CUserDisp* User(CTabUserDisp& root, size_t i) { return static_cast<CUserDisp*>(root.m_userTab.m_vChild.at(i).get()); }

// Writes the text to users.xml in the working directory, creates a fresh document and loads that
// file. An ErrorXML thrown by the load is returned, so an empty optional means the load went
// through. A failed XMLCreate is only reported by EXPECT_TRUE, and the load is still attempted.
std::optional<ErrorXML> LoadUsers(CKavrexTabUserDisp& root, const std::string& text)
{
    WriteFile("users.xml", text);
    EXPECT_TRUE(root.XMLCreate());
    try {
        root.XMLLoadFile("users.xml");
    } catch (const ErrorXML& e) {
        return e;
    }
    return std::nullopt;
}
}  // namespace

// Loads the shared fixture and checks several things: users sorted by source depth, links to their
// sources, field values, both groups, and the profile trees under the root and under a user. No
// message box may appear.
TEST(Users, FixtureLoadsLinksAndSorts)
{
    RecordingMessageBoxes boxes;
    CKavrexTabUserDisp root;
    ASSERT_TRUE(root.XMLCreate());
    // KAVREX_TEST_DATA is joined to the literal at compile time, so it has to expand to a string
    // literal.
    root.XMLLoadFile(KAVREX_TEST_DATA "/users.xml");

    std::vector<int32_t> order;
    for (size_t i = 0; i < root.m_userTab.m_vChild.size(); ++i) order.push_back(User(root, i)->m_nIdDB);
    // Depth 0: 1, 4 (its own source), 7 (source missing); depth 1: 2 and both users of the
    // 5<->6 cycle; depth 2: 3. Equal depths keep document order.
    EXPECT_EQ(order, (std::vector<int32_t>{1, 4, 7, 2, 5, 6, 3}));

    CUserDisp* u1 = User(root, 0);
    CUserDisp* u3 = User(root, 6);
    EXPECT_EQ(u1->m_strName, "Иванов");
    EXPECT_EQ(u1->m_nTypCliGCM, 7);
    EXPECT_EQ(u3->m_strName, "Сидоров");
    // Position 3 holds IdDB 2 by the order above, and its own source is user 1. That chain is why
    // u3 has depth 2.
    EXPECT_EQ(u3->m_pSource, User(root, 3));
    EXPECT_EQ(User(root, 3)->m_pSource, u1);
    EXPECT_EQ(User(root, 3)->m_strComment, "старший");
    EXPECT_EQ(User(root, 1)->m_pSource, nullptr);  // IdDBSrc equal to its own IdDB
    EXPECT_EQ(User(root, 2)->m_pSource, nullptr);  // no such user
    // Positions 4 and 5 hold users 5 and 6, which name each other. Both links are made despite the
    // cycle, and each reports depth 1.
    EXPECT_EQ(User(root, 4)->m_pSource, User(root, 5));
    EXPECT_EQ(User(root, 5)->m_pSource, User(root, 4));
    EXPECT_EQ(User(root, 4)->GetSourceDepth(), 1);
    EXPECT_EQ(u3->GetSourceDepth(), 2);
    EXPECT_EQ(u3->m_nFlags, 4);
    // m_nAccess has 23 entries. Indexes 0 to 3 come from the fixture's Access list, and index 22,
    // the last, stays 0.
    EXPECT_EQ(u3->m_nAccess[0], 1);
    EXPECT_EQ(u3->m_nAccess[1], 2);
    EXPECT_EQ(u3->m_nAccess[2], 0);
    EXPECT_EQ(u3->m_nAccess[3], 4);
    EXPECT_EQ(u3->m_nAccess[22], 0);
    // Each user points back to the table that holds it.
    EXPECT_EQ(u3->m_pTable, &root.m_userTab);

    ASSERT_EQ(root.m_groupTab.m_vChild.size(), 2u);
    auto* g = static_cast<CGroupDisp*>(root.m_groupTab.m_vChild[0].get());
    EXPECT_EQ(g->m_nIdDB, 10);
    EXPECT_EQ(g->m_strName, "Диспетчеры");
    EXPECT_EQ(g->m_strComm, "смена");
    EXPECT_EQ(static_cast<CGroupDisp*>(root.m_groupTab.m_vChild[1].get())->m_nFlags, 3);

    // One profile set under the root with two profiles, one under the first user.
    ASSERT_EQ(root.m_vChild.size(), 1u);
    // dynamic_cast checks the node kind at each level: profile set, then profile root (CRootP),
    // then place (CPunctP), then the place's group root holding a CGroupP.
    auto* shared = dynamic_cast<CProfilesP*>(root.m_vChild[0].get());
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->m_vChild.size(), 2u);
    EXPECT_EQ(shared->m_vChild[0]->m_strName, "Общий 1");
    EXPECT_EQ(shared->m_vChild[1]->m_strName, "Общий 2");
    ASSERT_EQ(u1->m_vChild.size(), 1u);
    auto* own = dynamic_cast<CProfilesP*>(u1->m_vChild[0].get());
    ASSERT_NE(own, nullptr);
    auto* profile = dynamic_cast<CRootP*>(own->m_vChild.at(0).get());
    ASSERT_NE(profile, nullptr);
    auto* punct = dynamic_cast<CPunctP*>(profile->m_vChild.at(0).get());
    ASSERT_NE(punct, nullptr);
    EXPECT_EQ(punct->m_nIdPunct, 12);
    auto* group = dynamic_cast<CGroupP*>(punct->m_groupRoot.m_vGroup.at(0).get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetType(), kNodeGroupP);
    ASSERT_EQ(group->m_vLift.size(), 1u);  // kept unresolved
    EXPECT_NE(dynamic_cast<CLiftInGroupP*>(group->m_vLift[0].get()), nullptr);
    // The reference has no lift bound to it, yet it keeps the point read from the file.
    EXPECT_EQ(group->m_vLift[0]->m_pLift, nullptr);
    EXPECT_EQ(group->m_vLift[0]->m_point.x, 3);
    // GetRootNode climbs from the group through place, profile and profile set up to the users
    // root itself.
    EXPECT_EQ(group->GetRootNode(), &root);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A user element carries PassWd and Token attributes. Their values must not end up in the user's
// name, comment or profile string, the only fields checked.
TEST(Users, PasswordsAndTokensAreNotKept)
{
    CKavrexTabUserDisp root;
    ASSERT_FALSE(LoadUsers(root, "<Protect><TabUserDisp><User IdDB=\"1\" PassWd=\"hunter2\" Token=\"t0k3n\"/>"
                                 "</TabUserDisp></Protect>"));
    CUserDisp* u = User(root, 0);
    for (const std::string* s : {&u->m_strName, &u->m_strComment, &u->m_strProfil}) {
        EXPECT_EQ(s->find("hunter2"), std::string::npos);
        EXPECT_EQ(s->find("t0k3n"), std::string::npos);
    }
}

// Each case loads one user with the given Access text and compares the whole 23-entry array.
// Traced: "1, 2,,4" gives 1, 2, 0, 4, so spaces are skipped and an empty item is 0. "x,5" gives 0,
// 5 without an error. 99999999999 is clamped to INT32_MAX. A list of 30 keeps only its first 23
// items.
TEST(Users, AccessLists)
{
    struct Case {
        const char* access;
        std::vector<int32_t> first;  // the rest are 0
    } cases[] = {
        {"1, 2,,4", {1, 2, 0, 4}},
        {"  7  ", {7}},
        {"", {}},
        {"x,5", {0, 5}},
        {"-3,+4,99999999999", {-3, 4, INT32_MAX}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    };
    for (const auto& c : cases) {
        CKavrexTabUserDisp root;
        ASSERT_FALSE(LoadUsers(root, std::string("<Protect><TabUserDisp><User Access=\"") + c.access +
                                         "\"/></TabUserDisp></Protect>"));
        // Value-initialised to zeros, so every entry past c.first is expected to be 0.
        std::array<int32_t, 23> expected{};
        std::copy(c.first.begin(), c.first.end(), expected.begin());
        EXPECT_EQ(User(root, 0)->m_nAccess, expected) << c.access;
    }
}

// Each bad attribute makes the load throw ErrorXML with code kConvTypeMismatch. The text names the
// attribute and the element. For the profile tree's DISP and PROFILES, the element part of the
// text is empty. An empty IdDB is a conversion error, unlike an empty Access list.
TEST(Users, ConversionErrorsNameUserGroupAndProfilePlace)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"<Protect><TabUserDisp><User Flags=\"f\"/></TabUserDisp></Protect>",
         "Ошибка при чтении параметра Flags элемента User"},
        {"<Protect><TabUserDisp><User IdDB=\"\"/></TabUserDisp></Protect>",
         "Ошибка при чтении параметра IdDB элемента User"},
        {"<Protect><TabGroupDisp><Group Number=\"n\"/></TabGroupDisp></Protect>",
         "Ошибка при чтении параметра Number элемента Group"},
        {"<Protect><PROFILES><PULT><DISP IdPunct=\"p\"/></PULT></PROFILES></Protect>",
         "Ошибка при чтении параметра IdPunct элемента "},
        {"<Protect><PROFILES IdDB=\"i\"/></Protect>", "Ошибка при чтении параметра IdDB элемента "},
    };
    for (const auto& c : cases) {
        CKavrexTabUserDisp root;
        auto e = LoadUsers(root, c.text);
        ASSERT_TRUE(e) << c.text;
        EXPECT_EQ(e->m_strText, c.message) << c.text;
        EXPECT_EQ(e->m_nCode, kConvTypeMismatch) << c.text;
    }
}

// A document whose top element is not Protect loads with no users. The second case shows that a
// leading comment is passed over and element names match in any letter case. The users of both
// tables are appended, two in all. Neither document creates a profile set, and no box is shown.
TEST(Users, DocumentsWithoutUsers)
{
    struct Case {
        const char* text;
        size_t users;
    } cases[] = {
        {"<PULT><DISP Name=\"a\"/></PULT>", 0},
        {"<!-- c --><protect><tabuserdisp><user/></tabuserdisp><TabUserDisp><User/></TabUserDisp></protect>", 2},
    };
    for (const auto& c : cases) {
        RecordingMessageBoxes boxes;
        CKavrexTabUserDisp root;
        ASSERT_FALSE(LoadUsers(root, c.text)) << c.text;
        EXPECT_EQ(root.m_userTab.m_vChild.size(), c.users) << c.text;
        EXPECT_TRUE(root.m_vChild.empty());
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    CKavrexTabUserDisp root;
    ASSERT_TRUE(root.XMLCreate());
    try {
        root.XMLLoadFile("missing.xml");
        // Reached only when loading an absent file does not throw.
        ADD_FAILURE() << "no error";
    } catch (const ErrorXML& e) {
        EXPECT_EQ(e.m_strText, "Ошибка m_XMLDOM->load");
    }
}

// Derives from CTabUserDisp directly and overrides its message and error hooks. This shows where
// the profile tree's messages are delivered.
TEST(Users, ProfileMessagesGoToTheTopmostRoot)
{
    // A users root that records its hooks.
    struct RecordingUsersRoot : CTabUserDisp {
        // Stored as "text|arg" so that text and argument are compared in one string.
        void OnMessage(const std::string& text, int32_t arg) override { messages.push_back(text + "|" + std::to_string(arg)); }
        void OnError(const std::string& text, int32_t, int32_t) override { errors.push_back(text); }
        std::vector<std::string> messages, errors;
    };
    // A profile group's reference that repeats one of an earlier group is dropped, and a
    // place repeats a name: both messages reach the users root, not the profile root.
    RecordingUsersRoot root;
    ASSERT_TRUE(root.XMLCreate());
    WriteFile("users.xml", "<Protect><PROFILES><PULT><DISP Name=\"d\">"
                           "<GROUP Name=\"a\"><LIFT GUID=\"00000001000000000000000000000000\"/></GROUP>"
                           "<GROUP Name=\"b\"><LIFT GUID=\"00000001000000000000000000000000\"/></GROUP>"
                           "</DISP><DISP Name=\"d\"/></PULT></PROFILES></Protect>");
    root.XMLLoadFile("users.xml");
    // The root's first child is the profile set, and its first child is the profile root.
    auto* profile = static_cast<CRootP*>(root.m_vChild.at(0)->m_vChild.at(0).get());
    ASSERT_EQ(profile->m_vChild.size(), 2u);  // the duplicate place is kept
    auto* punct = static_cast<CPunctB*>(profile->m_vChild[0].get());
    // The second group's LIFT has the same GUID as the first group's, so only the first group
    // keeps a reference.
    EXPECT_EQ(punct->m_groupRoot.m_vGroup.at(0)->m_vLift.size(), 1u);
    EXPECT_TRUE(punct->m_groupRoot.m_vGroup.at(1)->m_vLift.empty());
    // The expected message is resource 42005 filled with the repeated GUID's text and the earlier
    // group's name "a".
    const std::string repeated =
        FillText(GetResString(42005), {GuidToText(punct->m_groupRoot.m_vGroup[0]->m_vLift[0]->m_guid), "a"});
    // The duplicate place gives the place name "d" followed by the lookup's fallback text S42009,
    // since that id has no entry in the table.
    EXPECT_EQ(root.messages, (std::vector<std::string>{repeated + "|0", "dS42009|0"}));
    EXPECT_TRUE(root.errors.empty());

    // A profile root without parent answers its own hooks, silently.
    RecordingMessageBoxes boxes;
    // Built with no parent, so its hooks are its own. Two places named "x" are both kept, and no
    // box is shown.
    CRootP lone(nullptr);
    ASSERT_TRUE(lone.XMLCreate());
    lone.XMLLoadString("<PULT><DISP Name=\"x\"/><DISP Name=\"x\"/></PULT>");
    EXPECT_EQ(lone.m_vChild.size(), 2u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A place without IdPunct gets 0, and a negative IdPunct is kept as read. Group references sit
// three groups deep, with one more group beside the top one.
TEST(Users, ProfilePlacesAndNestedGroupReferences)
{
    CKavrexTabUserDisp root;
    ASSERT_FALSE(LoadUsers(root, "<Protect><PROFILES><PULT>"
                                 "<DISP Name=\"no id\"><GROUP Name=\"top\"><GROUP Name=\"inner\"><GROUP Name=\"deepest\">"
                                 "<LIFT GUID=\"000000020000000000000000000000AA\"/>"
                                 "<LIFT GUID=\"000000010000000000000000000000AA\"/>"
                                 "</GROUP></GROUP></GROUP><GROUP Name=\"second\"/></DISP>"
                                 "<DISP IdPunct=\"-7\"/></PULT></PROFILES></Protect>"));
    auto* profile = static_cast<CRootP*>(root.m_vChild.at(0)->m_vChild.at(0).get());
    auto* noId = dynamic_cast<CPunctP*>(profile->m_vChild.at(0).get());
    ASSERT_NE(noId, nullptr);
    EXPECT_EQ(noId->m_nIdPunct, 0);
    EXPECT_EQ(static_cast<CPunctP*>(profile->m_vChild.at(1).get())->m_nIdPunct, -7);

    // After the load the place's search runs over the loaded groups, nested ones included.
    Guid first, second, absent;
    TextToGuid("000000010000000000000000000000AA", first);
    TextToGuid("000000020000000000000000000000AA", second);
    TextToGuid("000000030000000000000000000000AA", absent);
    // Reached through the first group at each of three levels: top, inner, deepest.
    const CGroupB* deepest = noId->m_groupRoot.m_vGroup.at(0)->m_vGroup.at(0)->m_vGroup.at(0).get();
    ASSERT_EQ(deepest->m_vLift.size(), 2u);
    for (const Guid& g : {first, second}) {
        // FindLiftRef searches nested groups too. It returns the reference held by the deepest
        // group for both GUIDs, and nullptr for one no group holds.
        CLiftInGroup* ref = noId->FindLiftRef(g);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->m_guid, g);
        EXPECT_EQ(ref->m_pParent, deepest);
    }
    EXPECT_EQ(noId->FindLiftRef(absent), nullptr);
}

// Case 1: two users share IdDB 9, and user 5's source is the first of them (Name "1"). Case 2: a
// chain written from its end sorts to 1, 2, 3. Case 3: user 4 leads into the cycle 1→2→3→1. The
// three cycle members share one depth after 8, and 4 sorts last.
TEST(Users, SourcesAndTheirDepths)
{
    struct Case {
        const char* what;
        std::string users;            // the User elements
        std::vector<int32_t> order;   // IdDB after the sort (equal depths keep document order)
        std::vector<int32_t> source;  // IdDBSrc resolved, by position in `order`: the source's Name, 0 for none
    } cases[] = {
        {"an id that two users share: the first is the source",
         "<User IdDB=\"9\" Name=\"1\"/><User IdDB=\"5\" IdDBSrc=\"9\"/><User IdDB=\"9\" Name=\"2\"/>",
         {9, 9, 5}, {0, 0, 1}},
        {"a chain written backwards",
         "<User IdDB=\"3\" IdDBSrc=\"2\"/><User IdDB=\"2\" IdDBSrc=\"1\"/><User IdDB=\"1\" Name=\"1\"/>",
         {1, 2, 3}, {0, 1, 0}},
        {"a tail into a cycle of three",
         "<User IdDB=\"4\" IdDBSrc=\"1\"/><User IdDB=\"1\" IdDBSrc=\"2\"/><User IdDB=\"2\" IdDBSrc=\"3\"/>"
         "<User IdDB=\"3\" IdDBSrc=\"1\"/><User IdDB=\"8\"/>",
         {8, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        CKavrexTabUserDisp root;
        ASSERT_FALSE(LoadUsers(root, "<Protect><TabUserDisp>" + c.users + "</TabUserDisp></Protect>")) << c.what;
        std::vector<int32_t> order;
        for (size_t i = 0; i < root.m_userTab.m_vChild.size(); ++i) {
            CUserDisp* u = User(root, i);
            order.push_back(u->m_nIdDB);
            // A 0 in c.source skips the check; it does not assert that the user has no source.
            if (c.source[i]) {
                ASSERT_NE(u->m_pSource, nullptr) << c.what;
                EXPECT_EQ(u->m_pSource->m_strName, std::to_string(c.source[i])) << c.what;
            }
        }
        EXPECT_EQ(order, c.order) << c.what;

        // The depths computed once agree with each user's own count, cycles included.
        std::vector<CUserDisp*> users;
        for (size_t i = 0; i < order.size(); ++i) users.push_back(User(root, i));
        // SourceDepths computes every user's depth in one pass over the sorted list. Its results
        // must equal each user's own GetSourceDepth, cycle members included.
        const std::vector<int32_t> depths = CUserDispTab::SourceDepths(users);
        for (size_t i = 0; i < users.size(); ++i) EXPECT_EQ(depths[i], users[i]->GetSourceDepth()) << c.what << " " << i;
    }
}

// Forty thousand users form a single chain in the file, last user first. After the load they must
// come out sorted, deepest last, with the final user linked to the one before it.
TEST(Users, FortyThousandUsersInOneChainLoadInOrder)
{
    // Written from the end of the chain: user n names n - 1 as its source.
    constexpr int kUsers = 40000;
    std::string text = "<Protect><TabUserDisp>";
    for (int n = kUsers; n >= 1; --n)
        text += "<User IdDB=\"" + std::to_string(n) + "\" IdDBSrc=\"" + std::to_string(n - 1) + "\"/>";
    text += "</TabUserDisp></Protect>";
    CKavrexTabUserDisp root;
    ASSERT_FALSE(LoadUsers(root, text));
    ASSERT_EQ(root.m_userTab.m_vChild.size(), size_t(kUsers));
    for (int i = 0; i < kUsers; ++i) ASSERT_EQ(User(root, i)->m_nIdDB, i + 1);
    EXPECT_EQ(User(root, kUsers - 1)->m_pSource, User(root, kUsers - 2));
}
