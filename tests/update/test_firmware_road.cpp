/*
 * Runs the firmware path twice: once with the proxy named alone and once inside a proxy list. Each
 * pass starts with a fresh server, proxy and log sink and an empty image folder. It then checks
 * that the catalogue and both images arrive intact, that the proxy logged all three URLs, and that
 * exactly three requests reached the server, each carrying the proxy's mark.
 */
#include "FirmwareCache.h"
#include "FirmwareCatalog.h"
#include "FirmwareServer.h"
#include "KavrexCfg.h"
#include "TempFile.h"
#include "TestServices.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
// True when the part occurs anywhere in the text.
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
}  // namespace

// The whole road of the firmware: settings, catalogue, parse, images, through the proxy of
// ".\Kavrex.cfg", named alone or in a proxy list.
TEST(FirmwareRoad, CatalogueAndImagesPassThroughTheConfiguredProxy)
{
    // The environment is cleared so the only proxy in play is the one in Kavrex.cfg.
    ClearProxyEnvironment();
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "proxy list" : "one proxy");
        // The image folder is removed, so the second pass cannot reuse images from the first.
        std::filesystem::remove_all("firmwares");
        TestLogs logs;
        FirmwareServer server;
        TinyProxy proxy;
        ASSERT_TRUE(server.Started());
        ASSERT_TRUE(proxy.Started());
        server.AddFile("/upload/firmware/lift.hex", std::string(2048, 'L'));
        server.AddFile("/upload/firmware/node.hex", std::string(1024, 'N'));
        ASSERT_TRUE(server.WriteCatalogue({"12\t2\t3\t1:1\t0\t1.0.5\tlift.hex\t01.02.2024\tlift unit",
                                           "40\t2\t3\t2:5\t4\t0.1.0.0.0\tnode.hex"}));
        // In the list form, the https entry points at port 1, where nothing in the test listens.
        // The plain-HTTP requests must use the http entry.
        const std::string proxyLine = list ? "https=127.0.0.1:1;http=" + proxy.Address() : proxy.Address();
        // The configuration lines end in CRLF.
        WriteFile("Kavrex.cfg", "proxy:" + proxyLine + "\r\nserver:" + server.Base() + "\r\n");

        std::string proxyText;
        ReadProxySetting(proxyText);
        // The proxy setting must come back exactly as written.
        EXPECT_EQ(proxyText, proxyLine);
        CFirmwareCatalog catalog(&logs.bad);
        std::string cataloguePath;
        {
            TempFile file("", "kavrex-firmware-");
            ASSERT_TRUE(file.Valid());
            cataloguePath = file.Path();
            CFirmwareCatalog::Download(CatalogueUrl(), file, proxyText);
            catalog.LoadXml(file.Path());
        }
        EXPECT_FALSE(std::filesystem::exists(cataloguePath));
        ASSERT_EQ(catalog.m_entries.size(), 2u);
        EXPECT_EQ(catalog.m_entries[0]->m_strDescription, "lift unit");
        EXPECT_EQ(catalog.m_entries[1]->m_version.ToString(), "1.0.0.0");

        CFirmwareCache cache(catalog);
        // EnsureFirmwareFile downloads each entry's image into the firmwares folder through the
        // same proxy text.
        for (FirmwareEntry* e : catalog.m_entries) EXPECT_TRUE(cache.EnsureFirmwareFile(e, proxyText)) << e->m_strUrl;
        EXPECT_EQ(ReadFile("firmwares/lift.hex"), std::string(2048, 'L'));
        EXPECT_EQ(ReadFile("firmwares/node.hex"), std::string(1024, 'N'));

        const std::string log = proxy.Log();
        for (const char* path : {"/upload/firmware/firmware.xml", "/upload/firmware/lift.hex", "/upload/firmware/node.hex"})
            EXPECT_TRUE(Contains(log, "GET " + server.Url(path))) << path;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u);
        // Every request the server received must carry a mark added by the proxy, so none bypassed
        // it.
        for (const auto& r : requests) EXPECT_TRUE(Contains(r, "tinyproxy")) << r;
        EXPECT_TRUE(logs.ErrorLines().empty());
    }
}
