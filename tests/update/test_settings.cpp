/*
 * Checks how ReadProxySetting and CatalogueUrl read Kavrex.cfg; each case writes the file and then
 * reads it back. Keys match exactly and case-sensitively. Values keep their spaces and any further
 * colons. The last matching line wins and a trailing CR is dropped. A line longer than kMaxCfgLine
 * is skipped whole with one logged error, and reading goes on after it.
 */
#include "KavrexCfg.h"
#include "TestServices.h"

#include <gtest/gtest.h>

TEST(KavrexCfg, ProxyLines)
{
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"Proxy:a\nproxy:host:8080\n", "host:8080"},           // case counts; the value keeps its colons
        {"proxy: spaced \n", " spaced "},                       // nothing trimmed
        {"proxy\nother:x\n", "unchanged"},                      // no colon, other names
        {"proxy:first\r\nproxy:second\r\n", "second"},          // the later line wins, CR dropped
        {"proxy:last-without-newline", "last-without-newline"},
        {" proxy:x\nproxy :y\n", "unchanged"},                  // the name is exact
        {"proxy:\n", ""},                                       // an empty value is a value
        {"", "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile("Kavrex.cfg", c.file);
        // Each case starts from this sentinel, so a file with no usable proxy line must leave the
        // string as it was.
        std::string proxy = "unchanged";
        ReadProxySetting(proxy);
        EXPECT_EQ(proxy, c.expected);
    }
}

TEST(KavrexCfg, NoFileLeavesTheProxy)
{
    std::string proxy = "kept";
    ReadProxySetting(proxy);
    EXPECT_EQ(proxy, "kept");
}

TEST(KavrexCfg, CatalogueUrlFromTheServerSetting)
{
    // Without a server line the default host is used. A slash is added only when the server value
    // lacks one, as the mirror case shows. A capitalised "Server:" is not the key.
    EXPECT_EQ(CatalogueUrl(), "https://firmware.invalid/upload/firmware/firmware.xml");
    struct Case {
        const char* file;
        const char* url;
    } cases[] = {
        {"server:http://127.0.0.1:8080\n", "http://127.0.0.1:8080/upload/firmware/firmware.xml"},
        {"server:https://fw.example/mirror/\r\n", "https://fw.example/mirror/upload/firmware/firmware.xml"},
        {"proxy:p:1\nServer:http://x\n", "https://firmware.invalid/upload/firmware/firmware.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile("Kavrex.cfg", c.file);
        EXPECT_EQ(CatalogueUrl(), c.url);
    }
}

TEST(KavrexCfg, ALineBeyondTheLimitIsSkippedWhole)
{
    TestLogs logs;
    // "proxy:" is six bytes, so this proxy line is exactly kMaxCfgLine bytes before its newline,
    // the longest line still read.
    const std::string longest(kMaxCfgLine - 6, 'p');
    struct Case {
        std::string file;
        const char* expected;
        size_t errorLines;
    } cases[] = {
        {"proxy:" + longest + "\n", nullptr, 0},                   // exactly the limit is read
        {"proxy:" + longest + "x\nother:y\n", "unchanged", 1},     // one byte more is not
        {"proxy:a\n" + std::string(3 * kMaxCfgLine, ':') + "\nproxy:b", "b", 1},
        {"proxy:a\n" + std::string(200000, 'z'), "a", 1},           // no line break at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.size());
        WriteFile("Kavrex.cfg", c.file);
        // The logs gather across cases, so each case counts only the error lines it added.
        const size_t before = logs.ErrorLines().size();
        std::string proxy = "unchanged";
        ReadProxySetting(proxy);
        EXPECT_EQ(proxy, c.expected ? std::string(c.expected) : longest);
        const auto lines = logs.ErrorLines();
        ASSERT_EQ(lines.size(), before + c.errorLines);
        if (c.errorLines) {
            // rfind at position 0 tests that the last error line starts with the message prefix.
            EXPECT_EQ(lines.back().rfind("Слишком длинная строка ", 0), 0u) << lines.back();
        }
    }
}
