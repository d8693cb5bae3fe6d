#include "HttpDownload.h"

#include "SystemError.h"
#include "Text.h"

#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        RegisterErrorText(kHttpTooLargeCode, "the reply is larger than expected");
    });
}

int32_t CurlCode(CURLcode c)
{
    const int32_t code = kHttpCurlCodeBase + static_cast<int32_t>(c);
    RegisterErrorText(code, curl_easy_strerror(c));
    return code;
}

int32_t StatusCode(long status)
{
    const int32_t code = kHttpStatusCodeBase + static_cast<int32_t>(status);
    RegisterErrorText(code, Format("HTTP status %ld", status));
    return code;
}

bool Is2xx(long status) { return status >= 200 && status < 300; }

struct Transfer {
    CURL* curl = nullptr;
    std::string path;
    int fd = -1;
    int64_t received = 0;
    int64_t maxBytes = 0;
    HttpDownload::Result failure;  // set by the write callback when it stops the transfer

    bool OpenFile()
    {
        if (fd >= 0) return true;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) failure = {false, "CreateFile", errno};
        return fd >= 0;
    }
    ~Transfer()
    {
        if (fd >= 0) ::close(fd);
        if (curl) curl_easy_cleanup(curl);
    }
};

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // An error page is not the file.
    if (!Is2xx(status)) {
        t->failure = {false, "InternetOpenUrl", StatusCode(status)};
        return 0;
    }
    if (t->received + static_cast<int64_t>(n) > t->maxBytes) {
        t->failure = {false, "InternetReadFile", kHttpTooLargeCode};
        return 0;
    }
    if (!t->OpenFile()) return 0;
    size_t done = 0;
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

HttpDownload::Result Fail(HttpDownload::Result r)
{
    r.ok = false;
    SetLastSystemError(r.code);
    return r;
}
}  // namespace

HttpDownload::Result HttpDownload::ToFile(const std::string& url, const std::string& path,
                                          const std::string& proxy, int64_t maxBytes,
                                          const HttpLimits& limits)
{
    GlobalInit();
    Transfer t;
    t.path = path;
    t.maxBytes = maxBytes;
    t.curl = curl_easy_init();
    if (!t.curl) return Fail({false, "InternetOpen", CurlCode(CURLE_FAILED_INIT)});

    CURL* c = t.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutS);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeS);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    if (!proxy.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
        // No bypass list, whatever no_proxy says.
        curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    }
    // Always from the server, never from a cache on the way.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    if (!t.failure.call.empty()) return Fail(t.failure);
    if (rc == CURLE_FILESIZE_EXCEEDED) return Fail({false, "InternetReadFile", kHttpTooLargeCode});
    if (rc != CURLE_OK) return Fail({false, t.received > 0 ? "InternetReadFile" : "InternetOpenUrl", CurlCode(rc)});
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (!Is2xx(status)) return Fail({false, "InternetOpenUrl", StatusCode(status)});
    if (!t.OpenFile()) return Fail(t.failure);
    if (::close(t.fd) != 0) {
        t.fd = -1;
        return Fail({false, "WriteFile", errno});
    }
    t.fd = -1;
    return {true, {}, 0};
}
