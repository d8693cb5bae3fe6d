// Display names of slot and device types.
#include "ConfigXml.h"
#include "Dev.h"
#include "StringTable.h"
#include "TypeNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {
std::string DevName(int type, int subType)
{
    CDev dev(1, nullptr, type);
    dev.m_nSubType = subType;
    return dev.GetTypeName();
}

bool FromTable(const std::string& s) { return !s.empty() && s.find("S46") == std::string::npos; }
}  // namespace

TEST(TypeNames, SlotTypes)
{
    struct Case {
        int type;
        const char* text;
    } cases[] = {
        {-1, "не определен"}, {34, "GSM"}, {35, "Сеть"}, {43, "Кодек 723.1"}, {1001, "ЛДП"}, {1002, "ЦДП"},
        {42, "42"}, {9, "9"}, {31, "31"}, {60, "60"}, {-2, "-2"}, {1003, "1003"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetSlotTypeName(c.type), c.text) << c.type;

    // Every model code has a text of its own.
    std::set<std::string> models;
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 32, 33, 36, 37, 38, 39, 40, 41, 50, 51, 52, 53, 54, 55, 56, 57, 58,
                     59}) {
        std::string s = GetSlotTypeName(code);
        EXPECT_TRUE(FromTable(s)) << code << ": " << s;
        EXPECT_NE(s, std::to_string(code));
        models.insert(s);
    }
    EXPECT_EQ(models.size(), 27u);
}

TEST(TypeNames, DeviceTypesBySubtype)
{
    EXPECT_EQ(DevName(5, 0), "(5) (0)");
    EXPECT_EQ(DevName(20, 3), "(20) (3)");
    EXPECT_EQ(DevName(11, 79), "ЖТ-11 (79)");
    EXPECT_EQ(DevName(12, -1), "ЖТ-12 (-1)");
    EXPECT_EQ(DevName(14, 200), "ЖТ-14  (200)");
    EXPECT_EQ(DevName(14, 0), "ЖТ-14 загрузчик");

    // Type 8: subtypes 1-6, 7-9 and any other; type 10: 1, 3 and any other.
    EXPECT_EQ(DevName(8, 1), DevName(8, 6));
    EXPECT_EQ(DevName(8, 7), DevName(8, 9));
    EXPECT_EQ(DevName(8, 0), DevName(8, 10));
    EXPECT_EQ((std::set<std::string>{DevName(8, 1), DevName(8, 7), DevName(8, 0)}).size(), 3u);
    EXPECT_EQ(DevName(10, 0), DevName(10, 2));
    EXPECT_EQ((std::set<std::string>{DevName(10, 1), DevName(10, 3), DevName(10, 2)}).size(), 3u);

    std::set<std::string> names;
    for (int type : {4, 6, 7, 9, 16, 18, 19}) {
        EXPECT_EQ(DevName(type, 0), DevName(type, 55));
        names.insert(DevName(type, 0));
    }
    for (int type : {11, 12, 14})
        for (int sub = 0; sub < 79; ++sub) names.insert(DevName(type, sub));
    for (const auto& s : names) EXPECT_TRUE(FromTable(s)) << s;
    EXPECT_EQ(names.size(), 7u + 3 * 79);
}

TEST(TypeNames, AMissingTextShowsItsId)
{
    // Every type code of the tables has its text; the names are taken through the
    // configuration layer's lookup, whose fallback for an id without text is "S<id>".
    // 46109 lies in the slot-type range and has no entry.
    ASSERT_FALSE(StringTable::Find(46109));
    EXPECT_EQ(GetResString(46109), "S46109");
    EXPECT_EQ(GetSlotTypeName(34), GetResString(46134));
    EXPECT_EQ(DevName(4, 0), GetResString(46204));
}
