/*
 * Tests for the firmware cache. `EnsureFirmwareFile` checks the copy under ./firmwares against the
 * catalogue entry's digest and size, and downloads from a local test server when the copy fails,
 * allowing three checks in all. `FindCached` only looks. The fixture serves one 4096-byte image,
 * and each entry it adds carries that image's digest and size. Particular paths on the server
 * answer with a 404, wrong bytes, a cut transfer or a stall. Tests judge the outcome by the logged
 * error lines, the server's request list and the files left in the folder.
 */
#include "FirmwareCache.h"
#include "FirmwareCatalog.h"
#include "FirmwareServer.h"
#include "LogText.h"
#include "Md5Digest.h"
#include "TempFile.h"
#include "TestServices.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// The path the server serves the good image at; its last segment, b.hex, is the name the cache
// gives its copy in kCached.
const std::string kPath = "/upload/firmware/b.hex";
const std::string kCached = "./firmwares/b.hex";

// Byte i is i*13+1 truncated to char, e.g. 1, 14, 27, so the image is neither empty nor all zeros.
std::string Image()
{
    std::string s(4096, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 13 + 1);
    return s;
}

// Hex digest in the exact form `Md5Digest::Hex` gives; the upper-case test shows the cache
// compares digests case by case.
std::string Md5Of(const std::string& bytes)
{
    Md5Digest d;
    std::vector<uint8_t> digest;
    d.Init();
    d.Update(bytes.data(), bytes.size());
    d.Final(digest);
    return Md5Digest::Hex(digest);
}

// Counts lines that begin with `start`; `rfind(start, 0) == 0` matches a prefix only.
int Count(const std::vector<std::string>& lines, const std::string& start)
{
    int n = 0;
    for (const auto& l : lines) n += l.rfind(start, 0) == 0;
    return n;
}

class FirmwareCacheTest : public testing::Test {
protected:
    // Proxy variables are cleared so requests reach the local server directly; the server must be
    // up before files are added and the first entry points at it.
    void SetUp() override
    {
        ClearProxyEnvironment();
        ASSERT_TRUE(server.Started());
        server.AddFile(kPath, image);
        entry = AddEntry(server.Url(kPath));
    }
    // Every entry expects the fixture image's digest and 4096 bytes whatever its URL serves, so
    // any other body fails the check. The catalogue holds raw pointers, and `owned` keeps them
    // alive for the test.
    FirmwareEntry* AddEntry(const std::string& url)
    {
        auto e = std::make_unique<FirmwareEntry>();
        e->m_strUrl = url;
        e->m_strHash = Md5Of(image);
        e->m_nSize = static_cast<int32_t>(image.size());
        catalog.m_entries.push_back(e.get());
        owned.push_back(std::move(e));
        return catalog.m_entries.back();
    }
    // Puts bytes straight where the cache looks, as a copy left by an earlier run.
    void Cache(const std::string& bytes)
    {
        std::filesystem::create_directories("firmwares");
        WriteFile(kCached, bytes);
    }
    // Tests change `limits` before calling, since it is passed on each call.
    bool Ensure(FirmwareEntry* e) { return cache.EnsureFirmwareFile(e, "", limits); }

    TestLogs logs;
    std::string image = Image();
    // Request paths mapped to the server's misbehaviours; any other added path is served normally.
    FirmwareServer server{std::map<std::string, std::string>{{"/upload/firmware/missing.hex", "404"},
                                                             {"/upload/firmware/wrong.hex", "wrong"},
                                                             {"/upload/firmware/cut.hex", "truncate"},
                                                             {"/upload/firmware/stall.hex", "stall"}}};
    // A stalled transfer is given up after a second.
    HttpLimits limits = [] {
        HttpLimits l;
        l.lowSpeedTimeS = 1;
        return l;
    }();
    // Declared before `cache`, so it is built first and outlives it, as the cache's constructor
    // takes it.
    CFirmwareCatalog catalog{nullptr};
    CFirmwareCache cache{catalog};
    std::vector<std::unique_ptr<FirmwareEntry>> owned;
    FirmwareEntry* entry = nullptr;
};
}  // namespace

TEST_F(FirmwareCacheTest, AGoodCachedFileNeedsNoRequest)
{
    Cache(image);
    EXPECT_TRUE(Ensure(entry));
    EXPECT_EQ(entry->m_strLocalPath, kCached);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(logs.ErrorLines().empty());
}

// The download creates the folder; the directory count of one shows no partial or temporary file
// stays beside the image.
TEST_F(FirmwareCacheTest, NoFolderNoFileDownloadsOnce)
{
    EXPECT_TRUE(Ensure(entry));
    EXPECT_EQ(ReadFile(kCached), image);
    EXPECT_EQ(server.Requests().size(), 1u);
    // Nothing but the image is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("firmwares"), {}), 1);
}

// "stale bytes" is 11 bytes, so the one error line gives its digest and 11 against the expected
// digest and 4096; then a single download replaces it.
TEST_F(FirmwareCacheTest, ABadCachedFileIsReplacedByAGoodDownload)
{
    Cache("stale bytes");
    EXPECT_TRUE(Ensure(entry));
    EXPECT_EQ(ReadFile(kCached), image);
    const auto lines = logs.ErrorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Ошибка в закешированной провывке: ./firmwares/b.hex. Хеш и размер файла:" + Md5Of("stale bytes") +
                            ", 11. Ожидаемые хеш и размер: " + entry->m_strHash + ", 4096. Файл будет удалён.");
    EXPECT_EQ(server.Requests().size(), 1u);
}

// Each case fails all three checks. A failed transfer logs its own line and then a check line, so
// 3+3 plus the final line makes 7. wrong.hex transfers fine but with other bytes, giving 3 check
// lines and the final one, 4.
TEST_F(FirmwareCacheTest, ThreeFailedDownloadsGiveUp)
{
    struct Case {
        const char* file;
        const char* sizeText;
        std::string urlPath;  // the request path when it is not the file's own
    } cases[] = {
        {"missing.hex", ", -1. ", ""},
        {"cut.hex", ", -1. ", ""},
        // One byte, then nothing: its part goes like any failed download's.
        {"stall.hex", ", -1. ", ""},
        {"wrong.hex", ", 4096. ", ""},
        // A URL that could forge log lines: the library refuses it, the log escapes it.
        {"forged.hex", ", -1. ", "/upload/firmware/x\r\n01.01.2025 10:00.00 forged/forged.hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string("/upload/firmware/") + c.file;
        server.AddFile(path, image);
        // An empty `urlPath` means the request goes to the file's own path.
        FirmwareEntry* e = AddEntry(server.Url(c.urlPath.empty() ? path : c.urlPath));
        const size_t before = logs.ErrorLines().size();
        EXPECT_FALSE(Ensure(e));
        EXPECT_TRUE(e->m_strLocalPath.empty());
        const auto all = logs.ErrorLines();
        // Only the lines this case logged are examined.
        const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
        const bool transferFails = std::string(c.file) != "wrong.hex";
        ASSERT_EQ(lines.size(), transferFails ? 7u : 4u);
        EXPECT_EQ(Count(lines, "Не удаётся скачайть файл " + LogText(e->m_strUrl) + "."), transferFails ? 3 : 0);
        EXPECT_EQ(Count(lines, "Ошибка в скаченной провывке: ./firmwares/" + std::string(c.file) + "."), 3);
        for (const auto& l : lines)
            if (l.rfind("Ошибка в скаченной", 0) == 0) {
                EXPECT_NE(l.find(c.sizeText), std::string::npos) << l;
            }
        EXPECT_EQ(lines.back().rfind("После нескольких попыток не удалось проверить файл ./firmwares/" + std::string(c.file) + ".", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists("firmwares/" + std::string(c.file)));
    }
    // No case leaves anything in the folder, not even a partial file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("firmwares"), {}), 0);
}

// A close or a finish during a stalled download: the cache gives up at once, with the one
// failed download's line and no further attempt.
TEST_F(FirmwareCacheTest, ACancelEndsTheChecksAndTheirDownloads)
{
    // The stall would last 30 s under the raised limit; the cancel turns true after 400 ms, and
    // the run must end well within 5 s after a single request and a single line.
    server.AddFile("/upload/firmware/stall.hex", image);
    FirmwareEntry* e = AddEntry(server.Url("/upload/firmware/stall.hex"));
    const auto start = std::chrono::steady_clock::now();
    limits.lowSpeedTimeS = 30;
    limits.cancel = [&] { return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(400); };
    EXPECT_FALSE(Ensure(e));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(server.Requests().size(), 1u);
    const auto lines = logs.ErrorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Не удаётся скачайть файл " + LogText(e->m_strUrl) + ".", 0), 0u) << lines[0];
    EXPECT_FALSE(std::filesystem::exists("firmwares/stall.hex"));
}

// The load start's look into the cache: a verified copy is taken; anything else is left for
// the download to put right, untouched and unlogged.
TEST_F(FirmwareCacheTest, TheLookAloneNeitherDownloadsNorDeletes)
{
    // Absent, stale and good copies in turn: only the good one is taken, and the stale file is
    // left as it was.
    EXPECT_FALSE(cache.FindCached(entry)) << "nothing cached";
    Cache("stale bytes");
    EXPECT_FALSE(cache.FindCached(entry));
    EXPECT_EQ(ReadFile(kCached), "stale bytes");
    Cache(image);
    EXPECT_TRUE(cache.FindCached(entry));
    EXPECT_EQ(entry->m_strLocalPath, kCached);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(logs.ErrorLines().empty());
}

// The cached copy matches the digest but not the declared 4000 bytes. While `m_nUseCount` is 1 it
// is accepted without a request.
TEST_F(FirmwareCacheTest, RightDigestWrongSizeCountsOnlyWhileNobodyLoads)
{
    entry->m_nSize = 4000;
    Cache(image);
    entry->m_nUseCount = 1;
    EXPECT_TRUE(Ensure(entry));
    EXPECT_TRUE(server.Requests().empty());

    entry->m_nUseCount = 0;
    // Cleared so the second call does not start from the first call's result.
    entry->m_strLocalPath.clear();
    // Now the copy is rejected as the first check, and the two downloads fail too, because the
    // server sends 4096 bytes.
    EXPECT_FALSE(Ensure(entry));
    const auto lines = logs.ErrorLines();
    // The rejected cached copy used the first of the three checks.
    EXPECT_EQ(Count(lines, "Ошибка в закешированной провывке"), 1);
    EXPECT_EQ(Count(lines, "Ошибка в скаченной провывке"), 2);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// Upper-casing the catalogue digest makes the good copy and both downloads fail, so the comparison
// is case-sensitive.
TEST_F(FirmwareCacheTest, AnUpperCaseCatalogueDigestNeverMatches)
{
    for (char& c : entry->m_strHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Cache(image);
    EXPECT_FALSE(Ensure(entry));
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(Count(logs.ErrorLines(), "Ошибка в закешированной провывке"), 1);
}

// Another entry that maps to the same file name b.hex is in use, so the stale copy is neither
// deleted nor downloaded over; one line says so.
TEST_F(FirmwareCacheTest, AFileInUseIsNeitherDeletedNorReplaced)
{
    Cache("the image another device is loading");
    // Another entry with the same file name is being loaded right now.
    FirmwareEntry* other = AddEntry(server.Url("/other/b.hex"));
    other->m_nUseCount = 1;
    EXPECT_FALSE(Ensure(entry));
    EXPECT_EQ(ReadFile(kCached), "the image another device is loading");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(logs.ErrorLines(),
              std::vector<std::string>{"Файл ./firmwares/b.hex не заменяется: его сейчас загружает другое устройство."});
}

// A FIFO, a symlink to a good image and a folder are each refused with one line and left in place;
// `symlink_status` checks the link itself, not its target.
TEST_F(FirmwareCacheTest, OnlyARegularFileIsCheckedOrFollowed)
{
    WriteFile("elsewhere.hex", image);
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [] { ASSERT_EQ(::mkfifo(kCached.c_str(), 0600), 0); }},
        {"a link to a good image", [] { std::filesystem::create_symlink("../elsewhere.hex", kCached); }},
        {"a folder", [] { std::filesystem::create_directory(kCached); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("firmwares");
        std::filesystem::create_directories("firmwares");
        c.make();
        const size_t before = logs.ErrorLines().size();
        EXPECT_FALSE(Ensure(entry));
        EXPECT_TRUE(entry->m_strLocalPath.empty());
        const auto lines = logs.ErrorLines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), "Файл ./firmwares/b.hex в папке прошивок не является обычным файлом и не используется.");
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kCached)));
    }
    EXPECT_EQ(ReadFile("elsewhere.hex"), image);
    EXPECT_TRUE(server.Requests().empty());
}

// Removed: names of the form .name. plus six characters. Kept: a four-character suffix, a name
// without the leading dot, unrelated files, a name some catalogue entry uses, and the open
// `TempFile` of a live download.
TEST_F(FirmwareCacheTest, TheFirstUseRemovesStaleDownloadsOfOurOwnOnly)
{
    std::filesystem::create_directories("firmwares");
    TempFile live("firmwares", ".b.hex.");  // a download of another run that is still going
    ASSERT_TRUE(live.Valid());
    const std::vector<std::string> stale = {"firmwares/.b.hex.Ab12Zq", "firmwares/.other.bin.000000"};
    const std::vector<std::string> kept = {"firmwares/.b.hex.Ab12", "firmwares/b.hex.Ab12Zq", "firmwares/notes.txt",
                                           "firmwares/.c.hex.Ab12Zq"};
    for (const auto& p : stale) WriteFile(p, "partial");
    for (const auto& p : kept) WriteFile(p, "kept");
    AddEntry(server.Url("/upload/firmware/.c.hex.Ab12Zq"));  // a catalogue image of that shape stays
    EXPECT_TRUE(Ensure(entry));
    for (const auto& p : stale) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    for (const auto& p : kept) EXPECT_EQ(ReadFile(p), "kept") << p;
    EXPECT_TRUE(std::filesystem::exists(live.Path()));
}

// The server sends twice the catalogue's maximum while the entry declares 1 GiB; each of the three
// downloads must still fail, leaving no file.
TEST_F(FirmwareCacheTest, NoDownloadPassesTheLargestImage)
{
    // A declared 1 GiB once let a server write as much as it liked.
    const std::string big(2 * CFirmwareCatalog::kImageMaxBytes, 'B');
    server.AddFile("/upload/firmware/big.hex", big);
    FirmwareEntry* e = AddEntry(server.Url("/upload/firmware/big.hex"));
    e->m_strHash = Md5Of(big);
    e->m_nSize = 1 << 30;
    EXPECT_FALSE(Ensure(e));
    EXPECT_EQ(Count(logs.ErrorLines(), "Не удаётся скачайть файл "), 3);
    EXPECT_FALSE(std::filesystem::exists("firmwares/big.hex"));
}

// The same buffer address after the call shows the path string was not assigned again.
TEST_F(FirmwareCacheTest, TheLocalPathIsWrittenOnce)
{
    entry->m_strLocalPath = kCached;
    const char* before = entry->m_strLocalPath.data();
    Cache(image);
    EXPECT_TRUE(Ensure(entry));
    EXPECT_EQ(entry->m_strLocalPath.data(), before);
}

// Seven URLs: a trailing slash, ".", "..", backslashes, a control character, a name only in the
// query, and an empty URL. Each is refused and logged without any request.
TEST_F(FirmwareCacheTest, UnsafeNamesAreNotDownloaded)
{
    for (const std::string& url : {server.Base() + "/upload/", server.Base() + "/upload/.", server.Base() + "/upload/..",
                                  server.Base() + "/upload/a\\..\\..\\x", server.Base() + "/upload/a\x01z",
                                  server.Base() + "/upload/?name=b.hex", std::string()}) {
        SCOPED_TRACE(url);
        FirmwareEntry* e = AddEntry(url);
        EXPECT_FALSE(Ensure(e));
        EXPECT_TRUE(e->m_strLocalPath.empty());
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(Count(logs.ErrorLines(), "Имя файла прошивки в адресе"), 7);
}

// The query and fragment are dropped, so the copy is still b.hex.
TEST_F(FirmwareCacheTest, QueryAndFragmentAreNotPartOfTheName)
{
    FirmwareEntry* e = AddEntry(server.Url(kPath) + "?v=2#top");
    EXPECT_TRUE(Ensure(e));
    EXPECT_EQ(e->m_strLocalPath, kCached);
}

// Only the last path segment before any query or fragment counts. Exactly "." or "..", an empty
// segment, a backslash or a control character yields an empty name, while "..b" stays valid.
TEST(FirmwareCacheName, NamesFromUrls)
{
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/upload/a/b.hex", "b.hex"},
        {"/upload/a/b.hex", "b.hex"},
        {"b.hex", "b.hex"},
        {"http://h/x/b.hex?s=/etc/passwd", "b.hex"},
        {"http://h/x/b.hex#/..", "b.hex"},
        {"http://h/x/", ""},
        {"http://h/x/..", ""},
        {"http://h/x/.", ""},
        {"http://h/x/a\\b", ""},
        {"http://h/x/a\tb", ""},
        {"http://h/x/a\x7f", ""},
        {"http://h/x/..b", "..b"},
    };
    for (const auto& c : cases) EXPECT_EQ(CFirmwareCache::CacheFileName(c.url), c.name) << c.url;
}
