// The XML wrapper: parsing, node walk, attributes, encodings, parser safety; number texts.
#include "NumberText.h"
#include "SystemError.h"
#include "TestServices.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
// Walks the direct children through FirstChild and NextSibling until a node tests false, and lists
// their kinds.
std::vector<XmlNodeKind> ChildKinds(const XmlNode& n)
{
    std::vector<XmlNodeKind> kinds;
    for (XmlNode c = n.FirstChild(); c; c = c.NextSibling()) kinds.push_back(c.Kind());
    return kinds;
}

// Gives the first element at the top level, skipping comments and other nodes, or an empty
// XmlNode, which tests false, when there is none.
XmlNode Root(const XmlDocument& doc)
{
    for (XmlNode n = doc.FirstChild(); n; n = n.NextSibling())
        if (n.IsElement()) return n;
    return {};
}
}  // namespace

TEST(XmlDocument, ChildrenInOrderWithTheirKinds)
{
    XmlDocument doc;
    // The XML declaration does not appear as a node: the top level holds only the comment and the
    // root element.
    ASSERT_TRUE(doc.LoadText("<?xml version=\"1.0\"?><!-- top --><r>text<a/><!--c--><?pi data?><![CDATA[x]]></r>").ok);
    std::vector<XmlNodeKind> top;
    for (XmlNode n = doc.FirstChild(); n; n = n.NextSibling()) top.push_back(n.Kind());
    EXPECT_EQ(top, (std::vector<XmlNodeKind>{XmlNodeKind::Comment, XmlNodeKind::Element}));
    XmlNode r = Root(doc);
    EXPECT_EQ(ChildKinds(r), (std::vector<XmlNodeKind>{XmlNodeKind::Text, XmlNodeKind::Element, XmlNodeKind::Comment,
                                                       XmlNodeKind::ProcessingInstruction, XmlNodeKind::CData}));
    // A text node's Content is its text without the surrounding markup.
    EXPECT_EQ(r.FirstChild().Content(), "text");
    EXPECT_EQ(r.FirstChild().NextSibling().Name(), "a");
}

TEST(XmlDocument, TagsCompareCaseBlindAttributesExactly)
{
    XmlDocument doc;
    // NameIs matches element names in any letter case, while Attribute needs the exact name. An
    // absent attribute gives nullopt and a present empty one gives an empty string, so the two can
    // be told apart.
    ASSERT_TRUE(doc.LoadText("<Slot Number=\"3\" Empty=\"\" name=\"lower\"/>").ok);
    XmlNode e = Root(doc);
    EXPECT_TRUE(e.NameIs("slot"));
    EXPECT_TRUE(e.NameIs("SLOT"));
    EXPECT_FALSE(e.NameIs("Slots"));
    EXPECT_EQ(e.Attribute("Number"), "3");
    EXPECT_EQ(e.Attribute("Empty"), "");       // present and empty
    EXPECT_EQ(e.Attribute("Absent"), std::nullopt);
    EXPECT_EQ(e.Attribute("Name"), std::nullopt);  // attribute names are exact
    EXPECT_EQ(e.Attribute("name"), "lower");

    // Character references and the predefined entities are part of the value.
    ASSERT_TRUE(doc.LoadText("<r Name=\"a&amp;b&#65;&lt;&#x416;\"/>").ok);
    // A hexadecimal character reference decodes to its UTF-8 character alongside the predefined
    // entities.
    EXPECT_EQ(Root(doc).Attribute("Name"), "a&bA<Ж");
}

TEST(XmlDocument, NodesKeepTheirDocumentAlive)
{
    XmlNode kept;
    {
        // kept outlives both a reload and the XmlDocument itself, so a node must keep its parsed
        // tree readable after its document is replaced or destroyed.
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadText("<r><a Name=\"first\"/></r>").ok);
        kept = Root(doc).FirstChild();
        ASSERT_TRUE(doc.LoadText("<other/>").ok);  // replaced while the node is held
    }
    EXPECT_EQ(kept.Attribute("Name"), "first");
}

TEST(XmlDocument, ProcessingInstructionOnCreate)
{
    XmlDocument doc;
    // On an empty document the new instruction becomes the first child, with the target as Name
    // and the data as Content.
    ASSERT_EQ(doc.AppendProcessingInstruction("xml-stylesheet", "href=\"a\""), XmlDocument::AppendResult::Appended);
    XmlNode pi = doc.FirstChild();
    EXPECT_EQ(pi.Kind(), XmlNodeKind::ProcessingInstruction);
    EXPECT_EQ(pi.Name(), "xml-stylesheet");
    EXPECT_EQ(pi.Content(), "href=\"a\"");
}

TEST(XmlDocument, FileDecodedByItsDeclarationTextAsUtf8)
{
    // The same windows-1251 file, and its UTF-8 transcoding that still declares windows-1251.
    XmlDocument file;
    // LoadFile decodes by the declared encoding, while LoadText reads its text as UTF-8 despite
    // the windows-1251 declaration; both must give the same attribute.
    ASSERT_TRUE(file.LoadFile(KAVREX_TEST_DATA "/console_1251.xml").ok);
    std::string utf8 = ReadFile(KAVREX_TEST_DATA "/console_utf8_declared_1251.xml");
    XmlDocument text;
    ASSERT_TRUE(text.LoadText(utf8).ok);
    // Steps past non-element children to the first element in each document.
    XmlNode a = Root(file).FirstChild(), b = Root(text).FirstChild();
    while (a && !a.IsElement()) a = a.NextSibling();
    while (b && !b.IsElement()) b = b.NextSibling();
    EXPECT_EQ(a.Attribute("Name"), "Заречный район");
    EXPECT_EQ(a.Attribute("Name"), b.Attribute("Name"));
}

TEST(XmlDocument, FailuresAreCapturedNotPrinted)
{
    struct Case {
        const char* text;
    } cases[] = {{"<r>"}, {"<r></q>"}, {""}, {"<a/><b/>"}, {"<r a=\"1\" a=\"2\"/>"}};
    // Unclosed, mismatched, empty, two-root and duplicate-attribute texts must fail with
    // kNotLoaded and a message, print nothing to stderr, and leave no children.
    for (const auto& c : cases) {
        XmlDocument doc;
        testing::internal::CaptureStderr();
        auto r = doc.LoadText(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.code, XmlDocument::kNotLoaded) << c.text;
        EXPECT_FALSE(r.message.empty()) << c.text;
        EXPECT_FALSE(doc.FirstChild()) << c.text;
    }
    XmlDocument doc;
    // A missing file reports ENOENT rather than kNotLoaded, which separates read failures from
    // parse failures.
    auto r = doc.LoadFile("missing.xml");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, ENOENT);
}

// A file is read only when it is a regular one within the size given; a FIFO is not waited on.
TEST(XmlDocument, FilesAboveTheCapOrNotRegularAreNotRead)
{
    const std::string doc = "<PULT Name=\"p\"/>";
    WriteFile("doc.xml", doc);
    ASSERT_EQ(::mkfifo("fifo.xml", 0600), 0);
    ::mkdir("folder.xml", 0700);
    struct Case {
        const char* path;
        int64_t maxBytes;
        int code;  // 0: loaded
    } cases[] = {
        {"doc.xml", int64_t(doc.size()), 0},
        {"doc.xml", int64_t(doc.size()) - 1, EFBIG},
        {"fifo.xml", XmlDocument::kMaxFileBytes, EINVAL},
        {"folder.xml", XmlDocument::kMaxFileBytes, EINVAL},
    };
    // The cap is inclusive: a file exactly maxBytes long loads, and a cap one byte smaller gives
    // EFBIG with nothing parsed.
    for (const Case& c : cases) {
        XmlDocument file;
        const auto r = file.LoadFile(c.path, c.maxBytes);
        EXPECT_EQ(r.ok, c.code == 0) << c.path << " " << c.maxBytes;
        EXPECT_EQ(r.code, c.code) << c.path << " " << c.maxBytes;
        EXPECT_EQ(static_cast<bool>(Root(file)), c.code == 0) << c.path;
    }
}

TEST(XmlDocument, ANulCharacterMakesTheDocumentNotWellFormed)
{
    using namespace std::string_literals;
    // UTF-16 little-endian with its byte-order mark, two bytes per character.
    auto utf16 = [](const std::string& ascii) {
        std::string out = "\xFF\xFE";
        // Each ASCII character becomes its byte followed by a zero byte, so this text holds zero
        // bytes that are not NUL characters.
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    // The s suffix keeps the embedded zero byte in the std::string; a plain literal would end at
    // it.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"NUL and junk after the root", "<PULT/>\0<junk"s, false},
        {"NUL alone after the root", "<PULT/>\0"s, false},
        {"NUL inside an attribute", "<PULT Name=\"a\0b\"/>"s, false},
        {"declared windows-1251, NUL after the root", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><PULT/>\0x"s, false},
        {"UTF-16 without NUL", utf16("<PULT Name=\"a\"/>"), true},
        {"UTF-16 with a NUL character after the root", utf16("<PULT/>"s + '\0' + "x"), false},
    };
    for (const auto& c : cases) {
        {
            // The temporary stream is destroyed, and so flushed and closed, before LoadFile reads
            // the file.
            std::ofstream(("doc.xml"), std::ios::binary) << c.bytes;
        }
        XmlDocument file;
        auto r = file.LoadFile("doc.xml");
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.message;
        EXPECT_EQ(static_cast<bool>(Root(file)), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(r.code, XmlDocument::kNotLoaded) << c.what;
        }
        // LoadText is skipped for the UTF-16 cases, whose bytes are not UTF-8; the other cases
        // must give the same answer either way.
        if (c.bytes.substr(0, 2) != "\xFF\xFE") {
            XmlDocument text;
            EXPECT_EQ(text.LoadText(c.bytes).ok, c.ok) << c.what;
        }
    }
}

TEST(XmlDocument, ExternalEntitiesAreNeverRead)
{
    // Had the parser read external entities, this text would sit under the reference node; the
    // test needs an EntityReference with no children.
    WriteFile("secret.txt", "TOP-SECRET");
    const std::string text =
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"secret.txt\"><!ENTITY % pe SYSTEM \"secret.txt\"> %pe;]>"
        "<r>&ext;<a Name=\"x\"/></r>";
    XmlDocument doc;
    testing::internal::CaptureStderr();
    auto r = doc.LoadText(text);
    // Captured and dropped so any parser output stays out of the test log.
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok) << r.message;
    XmlNode ref = Root(doc).FirstChild();
    EXPECT_EQ(ref.Kind(), XmlNodeKind::EntityReference);  // a reference, not the file's text
    EXPECT_FALSE(ref.FirstChild());
    EXPECT_EQ(ref.NextSibling().Attribute("Name"), "x");

    // The same text loaded by LoadFile, with a declaration in front, must leave the reference
    // unread too.
    WriteFile("ext.xml", "<?xml version=\"1.0\"?>" + text);
    XmlDocument fromFile;
    ASSERT_TRUE(fromFile.LoadFile("ext.xml").ok);
    EXPECT_EQ(Root(fromFile).FirstChild().Kind(), XmlNodeKind::EntityReference);
    EXPECT_FALSE(Root(fromFile).FirstChild().FirstChild());
}

TEST(XmlDocument, NestedEntitiesAreNotExpanded)
{
    // Entities b to k each hold ten references to the one before, so k would expand to ten to the
    // tenth copies of a's value.
    std::string text = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    char prev = 'a';
    for (char n = 'b'; n <= 'k'; ++n, ++prev) {
        text += std::string("<!ENTITY ") + n + " \"";
        for (int i = 0; i < 10; ++i) text += std::string("&") + prev + ";";
        text += "\">";
    }
    text += "]><r Name=\"&k;\">&k;</r>";
    XmlDocument small;
    // Even a small internal entity is left as written: the attribute keeps the literal reference.
    ASSERT_TRUE(small.LoadText("<!DOCTYPE r [<!ENTITY e \"ee\">]><r Name=\"&e;\"/>").ok);
    EXPECT_EQ(Root(small).Attribute("Name"), "&e;");
    // The parser may refuse the document as an entity bomb; if it takes it, nothing expands.
    XmlDocument doc;
    auto r = doc.LoadText(text);
    if (r.ok) {
        EXPECT_EQ(Root(doc).Attribute("Name"), "&k;");
        EXPECT_EQ(Root(doc).FirstChild().Kind(), XmlNodeKind::EntityReference);
    } else {
        EXPECT_EQ(r.code, XmlDocument::kNotLoaded);
    }
}

TEST(XmlDocument, DeepNestingIsRefused)
{
    std::string text;
    // 5000 nested elements are well formed, so the refusal can come only from a depth limit.
    for (int i = 0; i < 5000; ++i) text += "<g>";
    for (int i = 0; i < 5000; ++i) text += "</g>";
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadText(text).ok);
}

// TextToInt32 accepts surrounding whitespace and one sign, and returns 0 with the value written.
// Out-of-range text returns kConvOverflow and any other text kConvTypeMismatch, both leaving the
// output at its old 99.
TEST(NumberText, Integers)
{
    struct Case {
        const char* text;
        int32_t code;
        int32_t value;
    } cases[] = {
        {"0", 0, 0},
        {"17", 0, 17},
        {"  -42 ", 0, -42},
        {"+5", 0, 5},
        {"\t7\n", 0, 7},
        {"2147483647", 0, 2147483647},
        {"-2147483648", 0, INT32_MIN},
        {"2147483648", kConvOverflow, 99},
        {"-2147483649", kConvOverflow, 99},
        {"99999999999999999999999", kConvOverflow, 99},
        {"", kConvTypeMismatch, 99},
        {"   ", kConvTypeMismatch, 99},
        {"x", kConvTypeMismatch, 99},
        {"-", kConvTypeMismatch, 99},
        {"1 2", kConvTypeMismatch, 99},
        {"1.5", kConvTypeMismatch, 99},
        {"0x10", kConvTypeMismatch, 99},
        {"+-1", kConvTypeMismatch, 99},
    };
    for (const auto& c : cases) {
        int32_t v = 99;
        EXPECT_EQ(TextToInt32(c.text, v), c.code) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

// -0 is taken as 0, while -1 is an overflow, not a type mismatch.
TEST(NumberText, Unsigned)
{
    struct Case {
        const char* text;
        int32_t code;
        uint32_t value;
    } cases[] = {
        {"4294967295", 0, 4294967295u}, {" 12 ", 0, 12}, {"-0", 0, 0},       {"4294967296", kConvOverflow, 9},
        {"-1", kConvOverflow, 9},       {"abc", kConvTypeMismatch, 9},       {"", kConvTypeMismatch, 9},
    };
    for (const auto& c : cases) {
        uint32_t v = 9;
        EXPECT_EQ(TextToUInt32(c.text, v), c.code) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// StrToLong32 clamps out-of-range values to INT32_MIN or INT32_MAX and sets end past the last
// character read: 2 for 42,7, 2 for blanks then x, and 0 for a lone minus sign.
TEST(NumberText, StandardConversionAndTrim)
{
    struct Case {
        const char* text;
        int32_t value;
        size_t end;
    } cases[] = {
        {"42,7", 42, 2},          {"  -3x", -3, 4},        {"+0", 0, 2},
        {"", 0, 0},               {"  x", 0, 2},           {"-", 0, 0},
        {"99999999999", INT32_MAX, 11}, {"-99999999999", INT32_MIN, 12}, {"-2147483648", INT32_MIN, 11},
        {"\t\n7 8", 7, 3},
    };
    for (const auto& c : cases) {
        size_t end = 99;
        EXPECT_EQ(StrToLong32(c.text, &end), c.value) << '"' << c.text << '"';
        EXPECT_EQ(end, c.end) << '"' << c.text << '"';
    }
    // Trim strips blanks, tabs, CR, LF, vertical tab and form feed at both ends and keeps inner
    // blanks.
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(Trim(" \v\f "), "");
}

TEST(NumberText, FailureCodesHaveMessageTexts)
{
    // The conversion codes have registered texts, so SystemErrorText serves them like errno
    // values.
    EXPECT_EQ(SystemErrorText(kConvTypeMismatch), "Несоответствие типа");
    EXPECT_EQ(SystemErrorText(kConvOverflow), "Значение вне допустимого диапазона");
}
