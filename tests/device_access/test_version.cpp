/*
 * Tests the Version type's text parsing, printing, ordering and refusal of bad text, and also
 * SplitString, CountParts and FirmwareLocalization. Version is always filled by assigning a
 * std::string, and its state is read through ToString, m_nNumbers and m_nCount. The tests show
 * that Version keeps five numbers aligned to the right, with a count of three to five. Ordering
 * uses all five numbers whatever the count. A text with the wrong number of parts throws
 * FormatError and leaves the old value in place.
 */
#include "FirmwareLocalization.h"
#include "FormatError.h"
#include "TestServices.h"
#include "TextParts.h"
#include "Version.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include <climits>

namespace {
// Builds a Version through assignment from a string, because that assignment is the parser under
// test.
Version Parsed(const std::string& text)
{
    Version v;
    v = text;
    return v;
}

// A version text as a test name: digits stay, the rest is spelled out.
std::string NameOf(const std::string& text)
{
    std::string name;
    for (char c : text) {
        // Drops every character other than letters, digits, '.', '-' and '+'. For example, "
        // +7.-2. 3" becomes "Plus7_Minus2_3".
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        else if (c == '.') name += '_';
        else if (c == '-') name += "Minus";
        else if (c == '+') name += "Plus";
    }
    // gtest needs a non-empty parameter name, so the empty text is named "Empty".
    return name.empty() ? "Empty" : name;
}

struct PrintCase {
    const char* text;
    const char* printed;
};
// Lets gtest show a case readably when a check fails.
void PrintTo(const PrintCase& c, std::ostream* os) { *os << '"' << c.text << "\" prints as \"" << c.printed << '"'; }

class VersionPrint : public testing::TestWithParam<PrintCase> {};

TEST_P(VersionPrint, ParsesAndPrints) { EXPECT_EQ(Parsed(GetParam().text).ToString(), GetParam().printed); }

// Each part is read leniently: leading spaces and a sign are accepted, and anything after the
// digits is ignored ("12abc" reads as 12). Values outside int32 are clamped to INT32_MAX or
// INT32_MIN.
INSTANTIATE_TEST_SUITE_P(Texts, VersionPrint,
                         testing::Values(PrintCase{"1.2.3", "1.2.3"}, PrintCase{"4.1.2.3", "4.1.2.3"},
                                         PrintCase{"0.0.1.2.3", "0.0.1.2.3"}, PrintCase{" +7.-2. 3", "7.-2.3"},
                                         PrintCase{"12abc.3.4", "12.3.4"},
                                         PrintCase{"99999999999.1.2", "2147483647.1.2"},
                                         PrintCase{"-99999999999.1.2", "-2147483648.1.2"},
                                         PrintCase{"1.2.-2147483648", "1.2.-2147483648"}),
                         [](const testing::TestParamInfo<PrintCase>& i) { return NameOf(i.param.text); });

TEST(VersionTest, NewValueIsZeroWithThreeParts)
{
    const Version v;
    EXPECT_EQ(v.ToString(), "0.0.0");
    EXPECT_EQ(v.m_nCount, 3);
}

TEST(VersionTest, ShortFormsAreRightAligned)
{
    const Version v = Parsed("4.1.2.3");
    const int32_t expected[5] = {0, 4, 1, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.m_nNumbers[i], expected[i]) << i;
    EXPECT_EQ(v.m_nCount, 4);
}

// Setting the count directly shows that ToString prints only for counts 3 to 5.
TEST(VersionTest, CountOutsideThreeToFivePrintsNothing)
{
    Version v = Parsed("1.2.3.4.5");
    for (int count : {0, 2, 6, -1}) {
        v.m_nCount = count;
        EXPECT_EQ(v.ToString(), "") << count;
    }
}

struct OrderCase {
    const char* less;
    const char* greater;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.less << " < " << c.greater; }

class VersionOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, OrdersOverAllFiveNumbers)
{
    const Version a = Parsed(GetParam().less), b = Parsed(GetParam().greater);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a > b);
}

INSTANTIATE_TEST_SUITE_P(Pairs, VersionOrder,
                         testing::Values(OrderCase{"1.2.3", "0.1.2.4"}, OrderCase{"1.2.3", "1.2.4"},
                                         OrderCase{"1.9.9", "2.0.0"}, OrderCase{"9.9.9.9", "1.0.0.0.0"},
                                         OrderCase{"-1.0.0", "0.0.0"}),
                         [](const testing::TestParamInfo<OrderCase>& i) {
                             return NameOf(i.param.less) + "_Before_" + NameOf(i.param.greater);
                         });

TEST(VersionTest, EqualNumbersAreNeitherLessNorGreaterWhateverTheCount)
{
    // All three forms align to 0,0,1,2,3, so they compare equal.
    const Version forms[] = {Parsed("1.2.3"), Parsed("0.1.2.3"), Parsed("0.0.1.2.3")};
    for (const Version& a : forms)
        for (const Version& b : forms) {
            EXPECT_FALSE(a < b) << a.ToString() << " " << b.ToString();
            EXPECT_FALSE(a > b) << a.ToString() << " " << b.ToString();
        }
}

class VersionBadText : public testing::TestWithParam<const char*> {};

// The thrown object is caught as std::exception and its what() text is compared. Afterwards the
// earlier value and its count must be unchanged.
TEST_P(VersionBadText, ThrowsByValueAndChangesNothing)
{
    Version v = Parsed("5.6.7.8");
    try {
        v = std::string(GetParam());
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Неправильный формат присваеваемой строки версии");
    }
    EXPECT_EQ(v.ToString(), "5.6.7.8");
    EXPECT_EQ(v.m_nCount, 4);
}

// These texts have 1, 1, 2, 6 and 7 parts; the empty text counts as one part.
INSTANTIATE_TEST_SUITE_P(Texts, VersionBadText, testing::Values("", "1", "1.2", "1.2.3.4.5.6", "......"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             const std::string t = i.param;
                             // A text of only dots gets the name OnlyDots instead of a row of
                             // underscores.
                             return t.find_first_not_of('.') == std::string::npos && !t.empty() ? "OnlyDots" : NameOf(t);
                         });

TEST(VersionTest, PartThatIsNoNumberKeepsItsValue)
{
    Version v = Parsed("9.8.7.6");
    v = std::string("1.x.3");
    EXPECT_EQ(v.m_nNumbers[3], 7);
    EXPECT_EQ(v.m_nCount, 3);
    EXPECT_EQ(v.ToString(), "1.7.3");
    // The number left of the printed ones is untouched too and still orders the value.
    EXPECT_EQ(v.m_nNumbers[1], 9);
}

// n separators always give n+1 parts, empty ones included.
TEST(SplitStringTest, EverySeparatorMakesAPart)
{
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {{"a.b", {"a", "b"}}, {"", {""}}, {"..", {"", "", ""}}, {"1.2.3.", {"1", "2", "3", ""}}};
    for (const Case& c : cases) {
        const auto parts = SplitString(c.text, '.');
        ASSERT_EQ(parts.size(), c.parts.size()) << c.text;
        for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(parts.at(int32_t(i)), c.parts[i]) << c.text;
    }
}

// CountParts returns the same count as SplitString without building the parts, even for a million
// separators.
TEST(SplitStringTest, PartsAreCountedWithoutMakingThem)
{
    EXPECT_EQ(CountParts("", '.'), 1u);
    EXPECT_EQ(CountParts("1.2.3.", '.'), 4u);
    EXPECT_EQ(CountParts(std::string(1000000, '.'), '.'), 1000001u);
}

// A million separators is far above five parts, so the assignment throws and the value stays
// "1.2.3".
TEST(VersionTest, MillionsOfSeparatorsAreRefused)
{
    Version v = Parsed("1.2.3");
    EXPECT_THROW(v = std::string(1000000, '.'), FormatError);
    EXPECT_THROW(v = "1.2.3" + std::string(1000000, '.'), FormatError);
    EXPECT_EQ(v.ToString(), "1.2.3");
    FirmwareLocalization l;
    EXPECT_THROW(l = std::string(1000000, ':'), FormatError);
}

// The two numbers are read leniently, as Version parts are. A non-number part gives 0 on a fresh
// object, and a value that overflows clamps to INT32_MAX.
TEST(FirmwareLocalizationTest, ReadsTwoNumbers)
{
    struct Case {
        const char* text;
        int32_t first, second;
    } cases[] = {{"1:2", 1, 2}, {" 3x:y", 3, 0}, {"-4:99999999999", -4, INT32_MAX}, {":", 0, 0}};
    for (const Case& c : cases) {
        FirmwareLocalization l;
        l = std::string(c.text);
        EXPECT_EQ(l.first, c.first) << c.text;
        EXPECT_EQ(l.second, c.second) << c.text;
    }
}

// Any part count other than two throws and keeps the earlier 5 and 6.
TEST(FirmwareLocalizationTest, OtherPartCountsThrowAndChangeNothing)
{
    for (const char* text : {"1", "1:2:3", ""}) {
        FirmwareLocalization l;
        l = std::string("5:6");
        EXPECT_THROW(l = std::string(text), FormatError) << text;
        EXPECT_EQ(l.first, 5);
        EXPECT_EQ(l.second, 6);
    }
}
}  // namespace
