// A configuration document is released once its tree has read it: the trees keep plain
// values, and a later load into the same root needs no new XMLCreate.
#include "ErrorXML.h"
#include "KavrexTabUserDisp.h"
#include "Lift.h"
#include "NetFixture.h"
#include "Pult.h"
#include "ProfilesP.h"
#include "Root.h"
#include "StateB.h"
#include "OutB.h"
#include "KeyB.h"
#include "TestServices.h"
#include "Um.h"
#include "UserDisp.h"
#include "XmlDocument.h"
#include "XmlMemoryCount.h"

#include <gtest/gtest.h>

namespace {
CNodeTreeB* Child(CNodeTreeB* n, size_t i) { return n->m_vChild.at(i).get(); }

const std::string kConsole = ReadFile(KAVREX_TEST_DATA "/console_utf8_declared_1251.xml");

// The XML library's memory counted from before the load; after it, no more may be left than
// one empty document per root.
class DocumentRelease : public testing::Test {
protected:
    RecordingMessageBoxes boxes;
    XmlMemoryCount xml;
    const size_t empty = xml.EmptyDocument();
};
}  // namespace

TEST_F(DocumentRelease, ConsoleTreeKeepsItsValuesAndASecondLoadWorks)
{
    CRoot root;
    ASSERT_TRUE(root.XMLCreate());
    root.XMLLoadString(kConsole);
    // Only the empty document for the next load is left of the library's memory.
    EXPECT_LE(xml.Held(), empty);

    auto* lift = dynamic_cast<CLift*>(Child(Child(Child(Child(&root, 0), 0), 0), 0));
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->m_strName, "Лифт 1");
    EXPECT_EQ(lift->m_strComment, "Замена\r\nканатов");
    ASSERT_TRUE(lift->m_tabState && lift->m_tabOut);
    EXPECT_EQ(lift->m_tabState->at(1)->m_strShortName, "Авария");
    EXPECT_EQ(lift->m_tabOut->at(2)->m_strShortOn, "Вкл");
    ASSERT_EQ(root.m_tabKey.size(), 1u);
    EXPECT_EQ(root.m_tabKey[0]->m_strComm, "ключ");

    // A second load into the same root; a handle held elsewhere keeps that parse alive, which
    // shows the count above would have seen a document the tree kept.
    std::shared_ptr<XmlDocument> held = root.m_XMLDOM;
    root.XMLLoadString("<PULT Name=\"второй\"><DISP Name=\"Новый район\"/></PULT>");
    EXPECT_EQ(root.m_strName, "второй");
    EXPECT_EQ(root.m_vChild.back()->m_strName, "Новый район");
    EXPECT_NE(root.m_XMLDOM, held);
    EXPECT_GT(xml.Held(), 2 * empty);
    held.reset();
    EXPECT_LE(xml.Held(), empty);
}

TEST_F(DocumentRelease, FailedLoadReleasesItsDocumentToo)
{
    CRoot root;
    ASSERT_TRUE(root.XMLCreate());
    // Read up to the bad attribute of the second lift, then thrown.
    EXPECT_THROW(root.XMLLoadString("<PULT Name=\"первый\"><DISP Name=\"a\"><STREET><HOME><LIFT Name=\"ok\"/>"
                                    "<LIFT Addr=\"x\"/></HOME></STREET></DISP></PULT>"),
                 ErrorXML);
    EXPECT_EQ(root.m_strName, "первый");
    EXPECT_LE(xml.Held(), empty);
    root.XMLLoadString("<PULT Name=\"после ошибки\"/>");
    EXPECT_EQ(root.m_strName, "после ошибки");
    EXPECT_LE(xml.Held(), empty);
}

TEST_F(DocumentRelease, UsersFileKeepsUsersGroupsAndProfiles)
{
    CKavrexTabUserDisp users;
    ASSERT_TRUE(users.XMLCreate());
    users.XMLLoadFile(KAVREX_TEST_DATA "/users.xml");
    EXPECT_LE(xml.Held(), empty);

    ASSERT_FALSE(users.m_userTab.m_vChild.empty());
    EXPECT_EQ(users.m_userTab.m_vChild[0]->m_strName, "Иванов");
    ASSERT_EQ(users.m_groupTab.m_vChild.size(), 2u);
    EXPECT_EQ(users.m_groupTab.m_vChild[0]->m_strName, "Диспетчеры");
    auto* profiles = dynamic_cast<CProfilesP*>(users.m_vChild.at(0).get());
    ASSERT_NE(profiles, nullptr);
    ASSERT_EQ(profiles->m_vChild.size(), 2u);
    EXPECT_EQ(profiles->m_vChild[1]->m_strName, "Общий 2");

    WriteFile("second.xml", "<Protect><TabGroupDisp><Group IdDB=\"1\" Name=\"Вторые\"/></TabGroupDisp></Protect>");
    users.XMLLoadFile("second.xml");
    EXPECT_EQ(users.m_groupTab.m_vChild.back()->m_strName, "Вторые");
    EXPECT_LE(xml.Held(), empty);
}

TEST_F(DocumentRelease, NetworkStructureKeepsItsTablesAndASecondLoadWorks)
{
    RecordingDisp disp;
    disp.XMLCreate();
    disp.XMLLoadString(ReadFile(KAVREX_TEST_DATA "/netstruct.xml"));
    EXPECT_LE(xml.Held(), empty);
    EXPECT_EQ(disp.m_strName, "Сеть города");
    ASSERT_EQ(disp.m_PultTab.Count(), 2u);
    ASSERT_NE(disp.m_PultTab.At(0)->m_UmTab.Find(1), nullptr);
    EXPECT_EQ(disp.m_PultTab.At(0)->m_UmTab.Find(1)->m_strNote, "узел 1");

    disp.XMLLoadString("<Disp Name=\"вторая\"><Pult Number=\"9\"/></Disp>");
    EXPECT_EQ(disp.m_strName, "вторая");
    ASSERT_EQ(disp.m_PultTab.Count(), 1u);
    EXPECT_EQ(disp.m_PultTab.At(0)->m_nNumber, 9);
    EXPECT_LE(xml.Held(), empty);
}
