/*
 * Checks how CFirmwareCatalog::LoadXml turns a firmwares XML file into entries. Elements missing a
 * required attribute, or with a bad digest or size, are logged and skipped. Bad numeric,
 * localisation or version text stops the parse with an exception. Fw builds one element from a
 * full set of default attributes, Doc wraps elements in the root, and Load writes the file, parses
 * it with a catalog tied to a TestLogs sink, and collects the kept URLs, the logged error lines
 * and the exception text. ParseOutcomes runs a table of cases through Load, and the later tests
 * read entry fields, unloadable files and entity handling.
 */
#include "ErrorXML.h"
#include "FirmwareCatalog.h"
#include "NumberText.h"
#include "TestServices.h"
#include "Text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace {
// This is a valid digest of 32 lowercase hexadecimal digits, so default elements pass the digest
// check. FieldsOfAnEntry also compares m_strHash against it.
const char* kHash = "0123456789abcdef0123456789abcdef";

// A firmware element with every attribute, changed (or, with nullopt, removed) as asked.
std::string Fw(const std::map<std::string, std::optional<std::string>>& changes = {}, const char* tag = "firmware")
{
    std::map<std::string, std::optional<std::string>> a = {
        {"deviceClass", "12"},        {"devicePlatform", "2"},     {"deviceType", "3"},
        {"deviceLocalization", "1:1"}, {"deviceProcessor", "0"},   {"version", "1.2.3"},
        {"url", "http://h/u/a.hex"},   {"date", "01.02.2024"},     {"description", "d"},
        {"note", "n"},                 {"fileHash", kHash},        {"fileSize", "64"},
    };
    // Assignment replaces a default rather than skipping it. For example, {{"url", std::nullopt}}
    // yields all 12 defaults minus url, which is 11 attributes.
    for (const auto& [k, v] : changes) a[k] = v;
    // The tag is a parameter so cases can test "FIRMWARE" and "firmwareX". Values are pasted in
    // unescaped, so entity references such as &#13; or &x; reach the parser as written.
    std::string s = std::string("<") + tag;
    for (const auto& [k, v] : a)
        if (v) s += " " + k + "=\"" + *v + "\"";
    return s + "/>";
}

std::string Doc(const std::string& body) { return "<?xml version=\"1.0\"?>\n<firmwares>" + body + "</firmwares>\n"; }

// Holds what one parse left behind, gathered after any exception. Entries kept before the failure
// still count.
struct Loaded {
    std::vector<std::string> urls;
    std::vector<std::string> errorLines;
    std::string exception;  // text of what ended the parse, empty when it ran to the end
};

Loaded Load(const std::string& xml)
{
    // The log directory is removed before each parse, so files from an earlier case cannot carry
    // over into this one.
    std::filesystem::remove_all("KavrexLogs");
    TestLogs logs;
    WriteFile("firmware.xml", xml);
    // The catalog writes its rejections to logs.bad. m_entries is read after the try block, so
    // entries parsed before a throw are still reported.
    CFirmwareCatalog catalog(&logs.bad);
    Loaded out;
    try {
        catalog.LoadXml("firmware.xml");
    } catch (const ErrorXML& x) {
        out.exception = "ErrorXML: " + x.m_strText;
    } catch (const std::exception& x) {
        out.exception = x.what();
    }
    for (const FirmwareEntry* e : catalog.m_entries) out.urls.push_back(e->m_strUrl);
    out.errorLines = logs.ErrorLines();
    return out;
}
}  // namespace

TEST(FirmwareCatalog, ParseOutcomes)
{
    // This is the code suffix that the fileSize "abc" case expects after its message: the
    // conversion code in decimal, then in hexadecimal.
    const std::string mismatch = Format(": %d (0x%x) - ", kConvTypeMismatch, static_cast<uint32_t>(kConvTypeMismatch));
    struct Case {
        const char* name;
        std::string xml;
        std::vector<std::string> urls;
        // These are prefixes, one per logged line and in the same order. Each actual line only has
        // to start with its prefix.
        std::vector<std::string> linesStart;
        // Empty means LoadXml returned normally.
        std::string exception;
    } cases[] = {
        {"optional texts may be absent",
         Doc(Fw({{"date", std::nullopt}, {"description", std::nullopt}, {"note", std::nullopt}})), {"http://h/u/a.hex"}, {}, ""},
        {"without url: dropped with its line, the parse goes on",
         Doc(Fw({{"url", std::nullopt}}) + Fw({{"url", "b"}})), {"b"}, {"Нет важных полей у файла:  ."}, ""},
        {"without fileHash: dropped", Doc(Fw({{"fileHash", std::nullopt}, {"url", "x"}})), {},
         {"Нет важных полей у файла: x ."}, ""},
        {"every required attribute counts",
         Doc(Fw({{"deviceClass", std::nullopt}}) + Fw({{"devicePlatform", std::nullopt}}) +
             Fw({{"deviceType", std::nullopt}}) + Fw({{"deviceLocalization", std::nullopt}}) +
             Fw({{"deviceProcessor", std::nullopt}}) + Fw({{"version", std::nullopt}}) +
             Fw({{"fileSize", std::nullopt}})),
         {}, std::vector<std::string>(7, "Нет важных полей у файла: http://h/u/a.hex ."), ""},
        {"a digest that is not 32 hexadecimal digits or a size not above 0: incomplete",
         Doc(Fw({{"fileHash", ""}}) + Fw({{"fileHash", "abc"}}) + Fw({{"fileHash", "0123456789abcdef0123456789abcdeg"}}) +
             Fw({{"fileSize", "0"}}) + Fw({{"fileSize", "-64"}}) +
             Fw({{"fileHash", "0123456789ABCDEF0123456789ABCDEF"}, {"url", "upper"}})),
         {"upper"}, std::vector<std::string>(5, "Нет важных полей у файла: http://h/u/a.hex ."), ""},
        {"a URL with a line break stays on its line",
         Doc(Fw({{"fileHash", std::nullopt}, {"url", "x&#13;&#10;01.01.2025 10:00.00 forged"}})), {},
         {"Нет важных полей у файла: x\\x0D\\x0A01.01.2025 10:00.00 forged ."}, ""},
        {"no image is larger than a page holds: 16384 fragments of 32 bytes",
         Doc(Fw({{"fileSize", "524288"}, {"url", "largest"}}) + Fw({{"fileSize", "524289"}, {"url", "over"}}) +
             Fw({{"fileSize", "1073741824"}, {"url", "GiB"}})),
         {"largest"}, {"Размер файла больше 524288 байт: over .", "Размер файла больше 524288 байт: GiB ."}, ""},
        {"fileSize abc: only that element skipped",
         Doc(Fw({{"fileSize", "abc"}, {"url", "a"}}) + Fw({{"url", "b"}})), {"b"},
         {"Нет размера файла или хеша файла: a ." + mismatch}, ""},
        {"deviceClass abc ends the parse, earlier entries stay",
         Doc(Fw({{"url", "a"}}) + Fw({{"deviceClass", "abc"}}) + Fw({{"url", "c"}})), {"a"}, {},
         "ErrorXML: Ошибка при чтении параметра deviceClass элемента "},
        {"devicePlatform is named deviceIdentifier in its error", Doc(Fw({{"devicePlatform", "2x"}})), {}, {},
         "ErrorXML: Ошибка при чтении параметра deviceIdentifier элемента "},
        {"deviceProcessor beyond 32 bits ends the parse", Doc(Fw({{"deviceProcessor", "99999999999"}})), {}, {},
         "ErrorXML: Ошибка при чтении параметра deviceProcessor элемента "},
        {"localisation with one number ends the parse",
         Doc(Fw({{"url", "a"}}) + Fw({{"deviceLocalization", "1"}}) + Fw({{"url", "c"}})), {"a"}, {},
         "Неправильный формат присваеваемой строки локализации"},
        {"localisation with three numbers ends the parse", Doc(Fw({{"deviceLocalization", "1:2:3"}})), {}, {},
         "Неправильный формат присваеваемой строки локализации"},
        {"a two-part version ends the parse", Doc(Fw({{"url", "a"}}) + Fw({{"version", "1.2"}})), {"a"}, {},
         "Неправильный формат присваеваемой строки версии"},
        {"tags are compared without case; other nodes are skipped",
         "<?xml version=\"1.0\"?><!-- c --><Firmwares>text<!-- c -->" + Fw({{"url", "a"}}, "FIRMWARE") +
             "<other/>" + Fw({{"url", "b"}}, "firmwareX") + "</Firmwares>",
         {"a"}, {}, ""},
        {"firmware elements under another root are not read", "<root>" + Fw() + "</root>", {}, {}, ""},
        {"firmwares below the top level is not read",
         "<r><firmwares>" + Fw({{"url", "a"}}) + "</firmwares></r>", {}, {}, ""},
    };
    // ASSERT_EQ on the line count returns from the whole test on mismatch, so the indexing below
    // never goes past errorLines. It also means the cases after it are not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = Load(c.xml);
        EXPECT_EQ(l.urls, c.urls);
        EXPECT_EQ(l.exception, c.exception);
        ASSERT_EQ(l.errorLines.size(), c.linesStart.size());
        // rfind with start position 0 can only match at the beginning, so this is a starts-with
        // test. Zero means the prefix is there.
        for (size_t i = 0; i < c.linesStart.size(); ++i)
            EXPECT_EQ(l.errorLines[i].rfind(c.linesStart[i], 0), 0u) << l.errorLines[i];
    }
}

TEST(FirmwareCatalog, FieldsOfAnEntry)
{
    // The first element has deviceProcessor 258, which is expected to read as 2 (258's low byte).
    // It also has localisation " 7:x9", read as 7 and 0, and a five-number version. The second and
    // third elements vary only the version and the date.
    WriteFile("firmware.xml",
              Doc(Fw({{"deviceProcessor", "258"}, {"version", "1.0.2.3.4"}, {"deviceLocalization", " 7:x9"}}) +
                  Fw({{"version", "1.5.2.3.4"}, {"date", std::nullopt}}) + Fw({{"version", "2.3.4"}})));
    // No log sink is given here. Every element in this file is valid, so nothing would be logged.
    CFirmwareCatalog catalog(nullptr);
    catalog.LoadXml("firmware.xml");
    ASSERT_EQ(catalog.m_entries.size(), 3u);
    const FirmwareEntry& e = *catalog.m_entries[0];
    EXPECT_EQ(e.m_nClass, 12);
    EXPECT_EQ(e.m_nPlatform, 2);
    EXPECT_EQ(e.m_nType, 3);
    EXPECT_EQ(e.m_nProcessor, 2);
    EXPECT_EQ(e.m_localization.first, 7);
    EXPECT_EQ(e.m_localization.second, 0);
    EXPECT_EQ(e.m_strUrl, "http://h/u/a.hex");
    EXPECT_EQ(e.m_strDate, "01.02.2024");
    EXPECT_EQ(e.m_strDescription, "d");
    EXPECT_EQ(e.m_strNote, "n");
    EXPECT_EQ(e.m_strHash, kHash);
    EXPECT_EQ(e.m_nSize, 64);
    // A freshly parsed entry has no use count and no local path yet.
    EXPECT_EQ(e.m_nUseCount, 0);
    EXPECT_TRUE(e.m_strLocalPath.empty());
    // The printed count follows the second number; all five still order.
    EXPECT_EQ(e.m_version.ToString(), "2.3.4");
    // The first number is stored even though ToString leaves it out.
    EXPECT_EQ(e.m_version.m_nNumbers[0], 1);
    EXPECT_EQ(catalog.m_entries[1]->m_version.ToString(), "5.2.3.4");
    EXPECT_TRUE(catalog.m_entries[1]->m_strDate.empty());
    // A three-part version prints in full.
    EXPECT_EQ(catalog.m_entries[2]->m_version.ToString(), "2.3.4");
}

TEST(FirmwareCatalog, UnloadableFilesEndTheParse)
{
    // One catalog is reused across every bad file. Each load must throw, and ADD_FAILURE records a
    // failure if it does not.
    CFirmwareCatalog catalog(nullptr);
    for (const char* content : {"", "<firmwares><firmware", "not xml"}) {
        WriteFile("firmware.xml", content);
        try {
            catalog.LoadXml("firmware.xml");
            ADD_FAILURE() << content;
        } catch (const std::runtime_error& x) {
            EXPECT_STREQ(x.what(), "Unable to load XML document into the parser");
        }
    }
    // A file that does not exist also throws runtime_error. After all four failures the catalog
    // holds no entries.
    EXPECT_THROW(catalog.LoadXml("missing.xml"), std::runtime_error);
    EXPECT_TRUE(catalog.m_entries.empty());
}

TEST(FirmwareCatalog, EntitiesAreNeitherExpandedNorFetched)
{
    WriteFile("secret.txt", "SECRET");
    // The DOCTYPE declares an external entity that points at a local file, and the note attribute
    // refers to it.
    WriteFile("firmware.xml", "<?xml version=\"1.0\"?><!DOCTYPE f [<!ENTITY x SYSTEM \"secret.txt\">]><firmwares>" +
                                  Fw({{"note", "&x;"}}) + "</firmwares>");
    CFirmwareCatalog catalog(nullptr);
    // Whether the parse throws does not matter here, so every exception is swallowed. Only the
    // text of any kept entry is checked.
    try {
        catalog.LoadXml("firmware.xml");
    } catch (...) {
    }
    for (const FirmwareEntry* e : catalog.m_entries) EXPECT_EQ(e->m_strNote.find("SECRET"), std::string::npos);
}
