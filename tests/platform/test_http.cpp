/*
 * Tests HttpDownload::ToFile against a local FirmwareServer, whose rules make a path answer with a
 * status, a cut body, a redirect, a stall or a drip. Each case downloads into out.bin and checks
 * the result's ok flag, the failing step in call, the numeric code, and whether a file is left.
 * Codes are an HTTP status or a curl code added to kHttpStatusCodeBase or kHttpCurlCodeBase, or
 * one of the fixed kHttp codes, and SystemErrorText must give each a text. HttpLimits carries the
 * timeouts, a CA file and a cancel callback for one call. The fixture clears the proxy environment
 * before and after each test, because several tests set it and ToFile reads it.
 */
#include "FirmwareServer.h"
#include "HttpDownload.h"
#include "SystemError.h"
#include "TestServices.h"

#include <chrono>
#include <curl/curl.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
// Substring check used on the request lines the server records, whose fields the checks show as
// tab-separated.
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Builds a repeatable payload of size bytes that runs through many byte values, so a download that
// drops, repeats or reorders bytes fails the exact comparison.
std::string AllBytes(size_t size)
{
    std::string s(size, '\0');
    // Example: for i = 300 the value is (2100 + 1) & 0xFF = 53.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// Path served in most cases and looked for in the recorded request line.
const std::string kImage = "/upload/firmware/a.bin";
// Byte cap for cases that do not test size: 16 << 20 is 16777216 bytes, far above any payload
// here.
const int64_t kCap = 16 << 20;
using Rules = std::map<std::string, std::string>;

// Proxy variables are cleared on both sides of each test, since ToFile takes http_proxy from the
// environment when no proxy is named and some tests set it.
class HttpDownloadTest : public testing::Test {
protected:
    void SetUp() override { ClearProxyEnvironment(); }
    void TearDown() override { ClearProxyEnvironment(); }
};
}  // namespace

// A 300000-byte body must arrive byte for byte in exactly one GET, which must carry the fixed
// User-Agent and no Via header.
TEST_F(HttpDownloadTest, CopiesTheExactBytesAndSendsTheAgent)
{
    FirmwareServer server;
    ASSERT_TRUE(server.Started());
    const std::string bytes = AllBytes(300000);
    server.AddFile(kImage, bytes);
    const auto r = HttpDownload::ToFile(server.Url(kImage), "out.bin", "", kCap);
    // On failure the message shows which step failed and its code.
    ASSERT_TRUE(r.ok) << r.call << " " << r.code;
    EXPECT_EQ(ReadFile("out.bin"), bytes);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0], "GET\t" + kImage + "\t"));
    EXPECT_TRUE(Contains(requests[0], "User-Agent: Microsoft Internet Explorer"));
    EXPECT_FALSE(Contains(requests[0], "Via:"));
}

// ToFile replaces an existing file: an empty body leaves out.bin present with zero bytes, not the
// old contents and not a missing file.
TEST_F(HttpDownloadTest, AnEmptyReplyMakesAnEmptyFile)
{
    FirmwareServer server;
    ASSERT_TRUE(server.Started());
    server.AddFile(kImage, "");
    // Pre-filled so that keeping the old file can be told apart from writing an empty one.
    WriteFile("out.bin", "old contents");
    ASSERT_TRUE(HttpDownload::ToFile(server.Url(kImage), "out.bin", "", kCap).ok);
    EXPECT_TRUE(std::filesystem::exists("out.bin"));
    EXPECT_EQ(ReadFile("out.bin"), "");
}

TEST_F(HttpDownloadTest, FailuresNameTheStepAndTheCode)
{
    // Each rule maps a path to server behaviour: a bare status, truncate, or redirect: followed by
    // the target.
    FirmwareServer server(Rules{{"/e404", "404"},
                           {"/e500", "500"},
                           {"/cut", "truncate"},
                           {"/tofile", "redirect:file:///etc/hostname"},
                           {"/toftp", "redirect:ftp://127.0.0.1/x"}});
    ASSERT_TRUE(server.Started());
    server.AddFile("/cut", AllBytes(100000));
    server.AddFile("/big", AllBytes(5000));
    // The cases cover an error status, a path with no file (404), a cut body, redirects and a
    // direct URL to non-http schemes, a body one byte over the cap, and a port with no listener.
    // Only the cut body leaves a file; open-step failures and the over-cap read leave none.
    struct Case {
        std::string url;
        int64_t cap;
        std::string call;
        int32_t code;
        bool fileMade;
    } cases[] = {
        {server.Url("/e404"), kCap, "InternetOpenUrl", kHttpStatusCodeBase + 404, false},
        {server.Url("/e500"), kCap, "InternetOpenUrl", kHttpStatusCodeBase + 500, false},
        {server.Url("/missing"), kCap, "InternetOpenUrl", kHttpStatusCodeBase + 404, false},
        {server.Url("/cut"), kCap, "InternetReadFile", kHttpCurlCodeBase + CURLE_PARTIAL_FILE, true},
        {server.Url("/tofile"), kCap, "InternetOpenUrl", kHttpCurlCodeBase + CURLE_UNSUPPORTED_PROTOCOL, false},
        {server.Url("/toftp"), kCap, "InternetOpenUrl", kHttpCurlCodeBase + CURLE_UNSUPPORTED_PROTOCOL, false},
        {"file:///etc/hostname", kCap, "InternetOpenUrl", kHttpCurlCodeBase + CURLE_UNSUPPORTED_PROTOCOL, false},
        {server.Url("/big"), 4999, "InternetReadFile", kHttpTooLargeCode, false},
        {"http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x", kCap, "InternetOpenUrl",
         kHttpCurlCodeBase + CURLE_COULDNT_CONNECT, false},
    };
    // out.bin is removed first so fileMade reflects only the current case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::filesystem::remove("out.bin");
        const auto r = HttpDownload::ToFile(c.url, "out.bin", "", c.cap);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.call, c.call);
        EXPECT_EQ(r.code, c.code);
        // ToFile also stores the same code as the thread's last system error, so callers that read
        // only that value see it too.
        EXPECT_EQ(LastSystemError(), c.code);
        EXPECT_FALSE(SystemErrorText(c.code).empty());
        EXPECT_EQ(std::filesystem::exists("out.bin"), c.fileMade);
    }
    // The text of a composed status code names the plain status number.
    EXPECT_EQ(SystemErrorText(kHttpStatusCodeBase + 404), "HTTP status 404");
}

// A redirect with a relative target on the same plain server is followed, and the moved body is
// what lands in the file.
TEST_F(HttpDownloadTest, FollowsARedirectToHttp)
{
    FirmwareServer server(Rules{{"/old", "redirect:/upload/firmware/a.bin"}});
    ASSERT_TRUE(server.Started());
    server.AddFile(kImage, "moved");
    ASSERT_TRUE(HttpDownload::ToFile(server.Url("/old"), "out.bin", "", kCap).ok);
    EXPECT_EQ(ReadFile("out.bin"), "moved");
}

// secure speaks TLS, plain speaks http. A redirect that stays on https is followed; one from https
// to plain http fails at the open step with kHttpDowngradeCode. plain recording no request shows
// the refusal comes before the redirect target is contacted.
TEST_F(HttpDownloadTest, RedirectsAreFollowedButNeverFromHttpsToHttp)
{
    FirmwareServer plain;
    ASSERT_TRUE(plain.Started());
    FirmwareServer secure(Rules{{"/down", "redirect:" + plain.Url(kImage)}, {"/same", "redirect:" + kImage}}, true);
    ASSERT_TRUE(secure.Started());
    plain.AddFile(kImage, "image");
    // caFile lets ToFile verify the secure server's certificate; without it the connection fails
    // as in AnUntrustedCertificateIsRefused.
    HttpLimits trusting;
    trusting.caFile = secure.CertFile();

    ASSERT_TRUE(HttpDownload::ToFile(secure.Url("/same"), "out.bin", "", kCap, trusting).ok);
    EXPECT_EQ(ReadFile("out.bin"), "image");
    // Removed so the refused download below can be checked to leave no file.
    std::filesystem::remove("out.bin");

    const auto r = HttpDownload::ToFile(secure.Url("/down"), "out.bin", "", kCap, trusting);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.call, "InternetOpenUrl");
    EXPECT_EQ(r.code, kHttpDowngradeCode);
    EXPECT_EQ(SystemErrorText(r.code), "a redirect from https to http is refused");
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
    EXPECT_TRUE(plain.Requests().empty());
}

// A blank in the path must be sent as %20; the server still finds the file it stored under the
// unencoded name.
TEST_F(HttpDownloadTest, ABlankInTheUrlIsSentEncoded)
{
    FirmwareServer server;
    ASSERT_TRUE(server.Started());
    server.AddFile("/upload/firmware/a b.hex", "blank");
    const auto r = HttpDownload::ToFile(server.Url("/upload/firmware/a b.hex"), "out.bin", "", kCap);
    ASSERT_TRUE(r.ok) << r.call << " " << r.code;
    EXPECT_EQ(ReadFile("out.bin"), "blank");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0], "GET\t/upload/firmware/a%20b.hex\t"));
}

// The stall rule trips the low-speed check and gives curl's timeout code; the drip rule gives
// kHttpDeadlineCode. Both fail in the read step.
TEST_F(HttpDownloadTest, SlowRepliesEndWithAClearCodeAndLeaveNoFile)
{
    FirmwareServer server(Rules{{"/stall", "stall"}, {"/drip", "drip"}});
    ASSERT_TRUE(server.Started());
    server.AddFile("/stall", AllBytes(1000));
    server.AddFile("/drip", AllBytes(1000));
    HttpLimits stallLimits;
    // Only the low-speed window is shortened to one second; the other limits keep their defaults.
    stallLimits.lowSpeedTimeS = 1;
    // The drip (2.5 bytes a second) passes the low-speed check; the total deadline
    // (1 s + 1000 bytes at 1000 bytes a second) ends it.
    HttpLimits dripLimits = stallLimits;
    dripLimits.totalBaseS = 1;
    dripLimits.minAverageBytesPerS = 1000;
    struct Case {
        const char* path;
        HttpLimits limits;
        int32_t code;
    } cases[] = {
        {"/stall", stallLimits, kHttpCurlCodeBase + CURLE_OPERATION_TIMEDOUT},
        {"/drip", dripLimits, kHttpDeadlineCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Old contents show that a failed transfer removes the file instead of leaving the
        // previous one in place.
        WriteFile("out.bin", "old");
        // A cap of 1000 equals the body size, so the size check passes and only timing decides the
        // outcome.
        const auto r = HttpDownload::ToFile(server.Url(c.path), "out.bin", "", 1000, c.limits);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.call, "InternetReadFile");
        EXPECT_EQ(r.code, c.code);
        EXPECT_FALSE(std::filesystem::exists("out.bin"));
    }
    EXPECT_EQ(SystemErrorText(kHttpDeadlineCode), "the transfer did not end in time: the server sends too slowly");
}

// The caller's cancel ends a transfer: before it asks the server, and inside a stall that the
// limits would wait out for half a minute. Neither leaves a file.
TEST_F(HttpDownloadTest, ACancelEndsTheTransferAtOnce)
{
    FirmwareServer server(Rules{{"/stall", "stall"}});
    ASSERT_TRUE(server.Started());
    server.AddFile("/stall", AllBytes(1000));
    struct Case {
        const char* name;
        int afterMs;  // the cancel turns true this long after the start
        size_t requests;
    } cases[] = {{"before the request", 0, 0}, {"inside the stall", 400, 1}};
    // The server's request count carries over between cases, so the expected total is a running
    // sum: 0, then 1.
    size_t requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("out.bin");
        const auto start = std::chrono::steady_clock::now();
        HttpLimits limits;
        // The callback captures start and c by reference; when it returns true, ToFile ends with
        // kHttpCancelledCode.
        limits.cancel = [&] { return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(c.afterMs); };
        const auto r = HttpDownload::ToFile(server.Url("/stall"), "out.bin", "", 1000, limits);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, kHttpCancelledCode);
        // Five seconds is far below the half-minute stall wait, so passing shows the cancel ended
        // the transfer, not a limit.
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_FALSE(std::filesystem::exists("out.bin"));
        requests += c.requests;
        EXPECT_EQ(server.Requests().size(), requests);
    }
    EXPECT_EQ(SystemErrorText(kHttpCancelledCode), "the transfer was cancelled");
}

// With default limits, DeadlineMs is a 30000 ms base plus the cap at 16 KiB per second: 512 KiB
// adds 32 s and 16 MiB adds 1024 s.
TEST(HttpDeadline, ScalesWithTheByteCap)
{
    HttpLimits limits;
    EXPECT_EQ(limits.DeadlineMs(0), 30000);
    EXPECT_EQ(limits.DeadlineMs(512 * 1024), 30000 + 32000);
    EXPECT_EQ(limits.DeadlineMs(16 << 20), 30000 + 1024000);
}

// A file that cannot be created is reported as the CreateFile step with the plain errno, with no
// HTTP base added.
TEST_F(HttpDownloadTest, CreateFileFailureKeepsTheSystemError)
{
    FirmwareServer server;
    ASSERT_TRUE(server.Started());
    server.AddFile(kImage, "x");
    const auto r = HttpDownload::ToFile(server.Url(kImage), "no-such-folder/out.bin", "", kCap);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.call, "CreateFile");
    EXPECT_EQ(r.code, ENOENT);
}

// A proxy named in the call carries the request even though both spellings of no_proxy exclude the
// loopback server. The proxy logs the absolute-URL GET, and the server sees the proxy's mark in
// the forwarded request.
TEST_F(HttpDownloadTest, ANamedProxyCarriesEveryHostWhateverNoProxySays)
{
    FirmwareServer server;
    TinyProxy proxy;
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(proxy.Started());
    server.AddFile(kImage, "through");
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ASSERT_TRUE(HttpDownload::ToFile(server.Url(kImage), "out.bin", proxy.Address(), kCap).ok);
    EXPECT_EQ(ReadFile("out.bin"), "through");
    EXPECT_TRUE(Contains(proxy.Log(), "GET " + server.Url(kImage)));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0], "tinyproxy"));
}

TEST(HttpProxyList, EachSchemeTakesItsEntry)
{
    struct Case {
        const char* list;
        const char* http;
        const char* https;
    } cases[] = {
        {"host:8080", "host:8080", "host:8080"},
        {"http://host:8080", "http://host:8080", "http://host:8080"},
        {"http=a:1 https=b:2", "a:1", "b:2"},
        {"https=b:2;http=a:1", "a:1", "b:2"},
        {"HTTP=a:1", "a:1", ""},
        {"http=http://a:1", "http://a:1", ""},
        {"http=a:1", "a:1", ""},  // a scheme without an entry goes direct
        {"ftp=f:21 c:3", "c:3", "c:3"},
        {"https=b:2 c:3", "c:3", "b:2"},
        {"socks=s:1080", "socks4://s:1080", "socks4://s:1080"},
        {"socks=s:1080 http=a:1", "a:1", "socks4://s:1080"},
        {" ; http=a:1 ;; ", "a:1", ""},
        {"http= https=b:2", "", "b:2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpDownload::ProxyFor(c.list, "http"), c.http) << c.list;
        EXPECT_EQ(HttpDownload::ProxyFor(c.list, "https"), c.https) << c.list;
    }
}

// The https entry points at a dead port, so the first download succeeding shows the http entry was
// used. The second list names only https, and the http_proxy in the environment, also pointing at
// the dead port, must not be used.
TEST_F(HttpDownloadTest, AProxyListCarriesTheSchemesItNames)
{
    FirmwareServer server;
    TinyProxy proxy;
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(proxy.Started());
    server.AddFile(kImage, "listed");
    // A loopback port with no listener, so any request routed to it fails to connect.
    const std::string unused = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    ASSERT_TRUE(HttpDownload::ToFile(server.Url(kImage), "out.bin", "https=" + unused + " http=" + proxy.Address(), kCap).ok);
    EXPECT_EQ(ReadFile("out.bin"), "listed");
    // A list without an http entry sends an http request direct, whatever the environment says.
    ::setenv("http_proxy", ("http://" + unused).c_str(), 1);
    ASSERT_TRUE(HttpDownload::ToFile(server.Url(kImage), "out2.bin", "https=" + proxy.Address(), kCap).ok);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(Contains(requests[0], "tinyproxy"));
    EXPECT_FALSE(Contains(requests[1], "tinyproxy"));
}

// An empty proxy argument lets http_proxy from the environment apply; once it is cleared, the same
// call goes direct. Only the first recorded request carries the proxy's mark.
TEST_F(HttpDownloadTest, AnEmptyProxyLeavesTheEnvironmentsProxyInForce)
{
    FirmwareServer server;
    TinyProxy proxy;
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(proxy.Started());
    server.AddFile(kImage, "via environment");
    ::setenv("http_proxy", ("http://" + proxy.Address()).c_str(), 1);
    ASSERT_TRUE(HttpDownload::ToFile(server.Url(kImage), "out.bin", "", kCap).ok);
    EXPECT_TRUE(Contains(proxy.Log(), "GET " + server.Url(kImage)));

    ClearProxyEnvironment();
    ASSERT_TRUE(HttpDownload::ToFile(server.Url(kImage), "out2.bin", "", kCap).ok);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(Contains(requests[0], "tinyproxy"));
    EXPECT_FALSE(Contains(requests[1], "tinyproxy"));
}

// A TLS server whose certificate is not given through caFile is refused at the open step with
// curl's peer-verification code, and no file is made.
TEST_F(HttpDownloadTest, AnUntrustedCertificateIsRefused)
{
    FirmwareServer server(Rules{}, true);
    ASSERT_TRUE(server.Started());
    server.AddFile(kImage, "secret image");
    const auto r = HttpDownload::ToFile(server.Url(kImage), "out.bin", "", kCap);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.call, "InternetOpenUrl");
    EXPECT_EQ(r.code, kHttpCurlCodeBase + CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_FALSE(std::filesystem::exists("out.bin"));
}
