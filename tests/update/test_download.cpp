/*
 * Checks CFirmwareCatalog::Download against a local FirmwareServer. An HTTP status or a truncated
 * body becomes an Error whose text names the step and whose code is also left as the last system
 * error. Without a configured server the download fails before any file appears. The TempFile
 * cases check that the file is created with mode 0600, removed with its object, and written
 * through its own descriptor even when its name is replaced by a link. The fixture clears the
 * proxy environment before and after each test, so nothing set there carries between tests.
 */
#include "Error.h"
#include "FirmwareCatalog.h"
#include "FirmwareServer.h"
#include "HttpDownload.h"
#include "KavrexCfg.h"
#include "StringTable.h"
#include "SystemError.h"
#include "TempFile.h"
#include "TestServices.h"

#include <curl/curl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
using Rules = std::map<std::string, std::string>;

class CatalogueDownload : public testing::Test {
protected:
    void SetUp() override { ClearProxyEnvironment(); }
    void TearDown() override { ClearProxyEnvironment(); }
};

// Returns the thrown Error. If the download succeeds it returns Error("no error", 0), so a test
// expecting failure reports a wrong text and code instead of passing.
Error DownloadError(const std::string& url)
{
    try {
        CFirmwareCatalog::Download(url, "out.xml", "");
    } catch (const Error& e) {
        return e;
    }
    return Error("no error", 0);
}
}  // namespace

TEST_F(CatalogueDownload, FailuresThrowTheStepCodeAndMessage)
{
    // Each rule maps a path to how the server answers it: a status code, or "truncate". The
    // 1000-byte file gives /cut a body to cut short.
    FirmwareServer server(Rules{{"/e404", "404"}, {"/e500", "500"}, {"/cut", "truncate"}});
    ASSERT_TRUE(server.Started());
    server.AddFile("/cut", std::string(1000, 'x'));
    // An HTTP failure has kHttpStatusCodeBase plus the status as its code. For example, 404 gives
    // 20404, printed as 0x4fb4. A cut-off body has 12018 with curl's partial-file message.
    struct Case {
        std::string path;
        std::string text;
        int32_t code;
    } cases[] = {
        {"/e404", "InternetOpenUrl: 20404 (0x4fb4) - HTTP status 404", kHttpStatusCodeBase + 404},
        {"/e500", "InternetOpenUrl: 20500 (0x5014) - HTTP status 500", kHttpStatusCodeBase + 500},
        {"/cut", "InternetReadFile: 12018 (0x2ef2) - " + std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)), 12018},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Error e = DownloadError(server.Url(c.path));
        EXPECT_EQ(e.m_strText, c.text);
        EXPECT_EQ(e.m_nCode, c.code);
        // The same code must also be left as the thread's last system error.
        EXPECT_EQ(LastSystemError(), c.code);
    }
}

TEST_F(CatalogueDownload, WithoutAServerSettingItFailsAtOnceAndSaysSo)
{
    // No Kavrex.cfg is written in this test, so the catalogue URL has no server behind it.
    const Error e = DownloadError(CatalogueUrl());
    EXPECT_EQ(e.m_nCode, kHttpNoServerCode);
    EXPECT_EQ(e.m_strText, "InternetOpenUrl: 20002 (0x4e22) - " + *StringTable::Find(47101));
    // The failure comes before the output file is created.
    EXPECT_FALSE(std::filesystem::exists("out.xml"));
}

TEST_F(CatalogueDownload, ThePrivateFileGoesWithItsObject)
{
    std::string path;
    {
        // With an empty directory argument, the file is created in a location that TempFile
        // chooses.
        TempFile file("", "kavrex-firmware-");
        ASSERT_TRUE(file.Valid());
        path = file.Path();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Only the owner may read and write it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CatalogueDownload, ATemporaryFileIsWrittenThroughItsOwnDescriptor)
{
    FirmwareServer server;
    ASSERT_TRUE(server.Started());
    server.AddFile("/upload/firmware/firmware.xml", "<firmwares/>");
    // The TempFile is created in the working directory so the test can replace its name with a
    // symlink.
    TempFile file(".", "kavrex-firmware-");
    ASSERT_TRUE(file.Valid());
    // Someone swaps the name for a link to a file of theirs: the download must not reach it.
    WriteFile("victim", "keep");
    std::filesystem::remove(file.Path());
    std::filesystem::create_symlink("victim", file.Path());
    CFirmwareCatalog::Download(server.Url("/upload/firmware/firmware.xml"), file, "");
    EXPECT_EQ(ReadFile("victim"), "keep");
    // RenameTo moves the name, and that name is now the link. So kept.xml is a symlink and the
    // victim's content is unchanged.
    ASSERT_TRUE(file.RenameTo("kept.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink("kept.xml"));
    EXPECT_EQ(ReadFile("victim"), "keep");
}
