/*
 * Fetches one HTTP(S) reply with libcurl into a file or into a descriptor the caller owns. ToFile
 * and ToDescriptor fill a Transfer and hand it to Run. Run sets the options, performs one request
 * per hop and follows each redirect itself after checking the hop count and the scheme. The
 * callbacks OnBody and OnProgress share the Transfer: they write the body and enforce the byte
 * cap, the deadline and the cancel. They record in its failure the step and code that stopped the
 * transfer, and Run reports that in place of curl's own result. Every failure passes through Fail,
 * so its code is also the thread's last system error.
 */
#include "HttpDownload.h"

#include "SystemError.h"
#include "Text.h"

#include <cerrno>
#include <chrono>
#include <curl/curl.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// Runs once per process, on whichever thread downloads first: curl's global setup comes before any
// handle is made, and the fixed failure codes get their texts.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        RegisterErrorText(kHttpTooLargeCode, "the reply is larger than expected");
        RegisterErrorText(kHttpDeadlineCode, "the transfer did not end in time: the server sends too slowly");
        RegisterErrorText(kHttpDowngradeCode, "a redirect from https to http is refused");
        RegisterErrorText(kHttpCancelledCode, "the transfer was cancelled");
    });
}

// A curl result gets its own code above kHttpCurlCodeBase, e.g. CURLE_COULDNT_CONNECT (7) gives
// 12007, and curl's text for it is registered so the error log can show it.
int32_t CurlCode(CURLcode c)
{
    const int32_t code = kHttpCurlCodeBase + static_cast<int32_t>(c);
    RegisterErrorText(code, curl_easy_strerror(c));
    return code;
}

// A reply status maps the same way, e.g. 404 gives 20404 with the text "HTTP status 404".
int32_t StatusCode(long status)
{
    const int32_t code = kHttpStatusCodeBase + static_cast<int32_t>(status);
    RegisterErrorText(code, Format("HTTP status %ld", status));
    return code;
}

bool Is2xx(long status) { return status >= 200 && status < 300; }
bool IsRedirect(long status) { return status >= 300 && status < 400; }

// Lowers ASCII letters only, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string s)
{
    for (char& c : s) c = Lower(c);
    return s;
}

// "http" of "HTTP://host/..."; empty without a scheme.
std::string SchemeOf(const std::string& url)
{
    const auto sep = url.find("://");
    return sep == std::string::npos ? std::string() : LowerText(url.substr(0, sep));
}

// State of one download that Run and both callbacks share through curl's user pointer. It closes
// its own file and the curl handle when it leaves scope, but never the caller's descriptor.
struct Transfer {
    CURL* curl = nullptr;
    std::string path;  // empty: the caller's descriptor fd is written
    int fd = -1;
    // True only when this transfer created the file, so RemoveFile never unlinks a file it did not
    // make.
    bool fileMade = false;
    int64_t received = 0;
    int64_t maxBytes = 0;
    Clock::time_point deadline;
    const std::function<bool()>* cancel = nullptr;
    // Run reads an empty call name as "no callback stopped the transfer".
    HttpDownload::Result failure;  // set by a callback when it stops the transfer

    // The file is created lazily, on the first body bytes or after a successful empty reply, so a
    // failure before any data leaves no file. With a descriptor already open, it only reports
    // success; if creation fails, it records the CreateFile step with errno.
    bool OpenFile()
    {
        if (fd >= 0 || path.empty()) return fd >= 0;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) failure = {false, "CreateFile", errno};
        fileMade = fd >= 0;
        return fd >= 0;
    }
    // What a transfer that did not end leaves would pass for the file.
    void RemoveFile()
    {
        if (path.empty()) return;  // the caller's file goes with its owner
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (fileMade) ::unlink(path.c_str());
        fileMade = false;
    }
    // The step a failure is charged to: before any body byte the request still counts as opening,
    // afterwards as reading.
    const char* ReadingStep() const { return received > 0 ? "InternetReadFile" : "InternetOpenUrl"; }
    // An empty std::function counts as never cancelled.
    bool Cancelled() const { return cancel && *cancel && (*cancel)(); }
    ~Transfer()
    {
        // Only a file opened here by path is closed; ToFile clears fd before it closes the file
        // itself, so the close is not done twice.
        if (fd >= 0 && !path.empty()) ::close(fd);
        if (curl) curl_easy_cleanup(curl);
    }
};

// Curl calls this with each piece of the body. Returning fewer bytes than given (0 here) makes
// curl_easy_perform fail, and failure then tells Run why.
size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    long status = 0;
    // The status is read for each piece because this callback also receives the bodies of redirect
    // and error replies.
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // The page of a redirect is not followed into the file.
    if (IsRedirect(status)) return n;
    // An error page is not the file.
    if (!Is2xx(status)) {
        t->failure = {false, "InternetOpenUrl", StatusCode(status)};
        return 0;
    }
    // The cap is checked before writing, e.g. with maxBytes 1000 and 900 received, a 200-byte
    // piece stops the transfer and none of it is written.
    if (t->received + static_cast<int64_t>(n) > t->maxBytes) {
        t->failure = {false, "InternetReadFile", kHttpTooLargeCode};
        return 0;
    }
    if (!t->OpenFile()) return 0;
    size_t done = 0;
    // A write may take only part of the buffer or be interrupted by a signal, so the loop retries
    // until the whole piece is out; a write of zero bytes counts as EIO.
    while (done < n) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            t->failure = {false, "WriteFile", w < 0 ? errno : EIO};
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->received += static_cast<int64_t>(n);
    return n;
}

// Curl calls this also while nothing arrives, and a nonzero return aborts the transfer. The cancel
// is asked first, so a cancel at the deadline is reported as cancelled.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->Cancelled()) {
        t->failure = {false, t->ReadingStep(), kHttpCancelledCode};
        return 1;
    }
    if (Clock::now() < t->deadline) return 0;
    t->failure = {false, t->ReadingStep(), kHttpDeadlineCode};
    return 1;
}

// Every failure passes through here so that its code is also the thread's last system error.
HttpDownload::Result Fail(HttpDownload::Result r)
{
    r.ok = false;
    SetLastSystemError(r.code);
    return r;
}
}  // namespace

// The cap's time is computed as quotient and remainder so that bytes*1000 is never formed whole.
// E.g. 1048576 bytes at 16384 B/s gives 64000 ms, plus the 30000 ms base, for 94000 ms. A rate of
// 0 or less counts as 1 B/s, and a negative cap counts as 0.
int64_t HttpLimits::DeadlineMs(int64_t maxBytes) const
{
    const int64_t rate = minAverageBytesPerS > 0 ? minAverageBytesPerS : 1;
    const int64_t bytes = maxBytes > 0 ? maxBytes : 0;
    const int64_t capMs = bytes / rate * 1000 + bytes % rate * 1000 / rate;
    return static_cast<int64_t>(totalBaseS) * 1000 + capMs;
}

std::string HttpDownload::ProxyFor(const std::string& list, const std::string& scheme)
{
    std::string own, bare, socks;
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t end = list.find_first_of(" \t;", pos);
        const std::string entry = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? list.size() : end + 1;
        if (entry.empty()) continue;
        const auto eq = entry.find('=');
        const auto sep = entry.find("://");
        // An entry without '=', or whose '=' comes after "://" as in a URL with a query, is bare
        // and serves every scheme.
        if (eq == std::string::npos || (sep != std::string::npos && sep < eq)) {
            if (bare.empty()) bare = entry;
            continue;
        }
        const std::string name = LowerText(entry.substr(0, eq));
        const std::string value = entry.substr(eq + 1);
        // An empty value such as "http=" is skipped, so it does not hide a later entry.
        if (value.empty()) continue;
        if (name == scheme && own.empty()) own = value;
        if (name == "socks" && socks.empty())
            socks = value.find("://") == std::string::npos ? "socks4://" + value : value;
    }
    if (!own.empty()) return own;
    return bare.empty() ? socks : bare;
}

std::string HttpDownload::EncodeUrl(const std::string& url)
{
    std::string out;
    out.reserve(url.size());
    for (const char ch : url) {
        if (ch == ' ') {
            out += "%20";
        } else {
            out += ch;
        }
    }
    return out;
}

namespace {
// Shared body of both entry points; the caller sets the file path or the descriptor beforehand.
// The deadline is fixed once here, so every redirect hop draws from the same budget.
HttpDownload::Result Run(Transfer& t, const std::string& url, const std::string& proxy, int64_t maxBytes,
                         const HttpLimits& limits)
{
    GlobalInit();
    t.maxBytes = maxBytes;
    t.cancel = &limits.cancel;
    t.deadline = Clock::now() + std::chrono::milliseconds(limits.DeadlineMs(maxBytes));
    t.curl = curl_easy_init();
    if (!t.curl) return Fail({false, "InternetOpen", CurlCode(CURLE_FAILED_INIT)});

    CURL* c = t.curl;
    curl_easy_setopt(c, CURLOPT_USERAGENT, HttpDownload::kAgent);
    // Keeps curl from using signals for its timeouts, which a program with several threads needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one by one, so that each is checked and takes its own proxy.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutS);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeS);
    // Curl also refuses a reply whose announced size passes the cap, before any byte is written;
    // that ends as CURLE_FILESIZE_EXCEEDED below.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    // Without this, the progress callback that enforces the deadline and the cancel is never
    // called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // No bypass list, whatever no_proxy says.
    if (!proxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    // Always from the server, never from a cache on the way.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"),
                                                                &curl_slist_free_all);
    // release hands the list to curl_slist_append, which returns the grown list's head, so the
    // unique_ptr owns it again and frees it when Run returns, after the last perform.
    headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    // Only a stalled, late or cancelled transfer removes the file it made; other failures may
    // leave it partly written.
    auto fail = [&](HttpDownload::Result r) {
        if (r.code == kHttpDeadlineCode || r.code == kHttpCancelledCode ||
            r.code == kHttpCurlCodeBase + CURLE_OPERATION_TIMEDOUT)
            t.RemoveFile();
        return Fail(r);
    };
    std::string current = HttpDownload::EncodeUrl(url);
    // Each pass performs one request on the same handle, so the options set above stay in force
    // for every hop.
    for (int redirects = 0;; ++redirects) {
        if (t.Cancelled()) return fail({false, t.ReadingStep(), kHttpCancelledCode});
        const std::string scheme = SchemeOf(current);
        curl_easy_setopt(c, CURLOPT_URL, current.c_str());
        // An empty entry means no proxy for this scheme.
        if (!proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, HttpDownload::ProxyFor(proxy, scheme).c_str());
        // The time left is measured again on each hop, e.g. a 94000 ms budget with 60000 ms spent
        // on a redirect leaves 34000 ms. Curl's own timeout is set 2000 ms past that, so the
        // progress callback normally ends the transfer first.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - Clock::now()).count();
        if (left <= 0) return fail({false, t.ReadingStep(), kHttpDeadlineCode});
        // The progress callback ends the transfer at the deadline; this only backs it up.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::min<int64_t>(left + 2000, std::numeric_limits<long>::max())));

        const CURLcode rc = curl_easy_perform(c);
        // A reason recorded by a callback comes first, because curl then only reports a write or
        // callback abort.
        if (!t.failure.call.empty()) return fail(t.failure);
        if (rc == CURLE_FILESIZE_EXCEEDED) return fail({false, "InternetReadFile", kHttpTooLargeCode});
        // Curl's timeout counts as the deadline only once the deadline has passed. Before that, it
        // came from the connect or low-speed limits and keeps curl's code.
        if (rc == CURLE_OPERATION_TIMEDOUT && Clock::now() >= t.deadline)
            return fail({false, t.ReadingStep(), kHttpDeadlineCode});
        if (rc != CURLE_OK) return fail({false, t.ReadingStep(), CurlCode(rc)});
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        const char* next = nullptr;
        // A redirect status with a target is followed here; one without a target falls through to
        // the 2xx check and fails with its status.
        if (IsRedirect(status) && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
            const std::string target = next;
            const std::string nextScheme = SchemeOf(target);
            // The check runs only once a redirect is seen, so ten hops are followed and the
            // eleventh redirect fails.
            if (redirects >= HttpDownload::kMaxRedirects)
                return fail({false, "InternetOpenUrl", CurlCode(CURLE_TOO_MANY_REDIRECTS)});
            if (nextScheme != "http" && nextScheme != "https")
                return fail({false, "InternetOpenUrl", CurlCode(CURLE_UNSUPPORTED_PROTOCOL)});
            // The downgrade check compares with the scheme of this hop, so https to http fails
            // even after an earlier http to https.
            if (scheme == "https" && nextScheme == "http") return fail({false, "InternetOpenUrl", kHttpDowngradeCode});
            current = HttpDownload::EncodeUrl(target);
            continue;
        }
        if (!Is2xx(status)) return fail({false, "InternetOpenUrl", StatusCode(status)});
        break;
    }
    // A successful run leaves the file open; ToFile closes it.
    return {true, {}, 0};
}
}  // namespace

// After a successful Run the file is opened even when no byte came, so an empty reply still yields
// an empty file. fd is cleared before the close so the Transfer's destructor does not close it
// again, and a failing close is reported as WriteFile.
HttpDownload::Result HttpDownload::ToFile(const std::string& url, const std::string& path,
                                          const std::string& proxy, int64_t maxBytes,
                                          const HttpLimits& limits)
{
    Transfer t;
    t.path = path;
    const Result r = Run(t, url, proxy, maxBytes, limits);
    if (!r.ok) return r;
    if (!t.OpenFile()) return Fail(t.failure);
    const int fd = t.fd;
    t.fd = -1;
    if (::close(fd) != 0) return Fail({false, "WriteFile", errno});
    return r;
}

HttpDownload::Result HttpDownload::ToDescriptor(const std::string& url, int fd, const std::string& proxy,
                                                int64_t maxBytes, const HttpLimits& limits)
{
    // A negative descriptor fails at once under CreateFile, before any network work.
    if (fd < 0) return Fail({false, "CreateFile", EBADF});
    Transfer t;
    t.fd = fd;
    // The path stays empty, so OpenFile writes to fd and RemoveFile leaves it alone.
    return Run(t, url, proxy, maxBytes, limits);
}

