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
