#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Limits of one transfer; the real values by default, tests scale them down.
struct HttpLimits {
    long connectTimeoutS = 15;
    // A transfer slower than lowSpeedBytes per second for lowSpeedTimeS seconds is given up.
    long lowSpeedBytes = 1;
    long lowSpeedTimeS = 30;
    // The whole transfer, redirects included, ends within totalBaseS plus the time its byte
    // cap takes at minAverageBytesPerS, so a server that drips bytes cannot hold it for long.
    long totalBaseS = 30;
    int64_t minAverageBytesPerS = 16 * 1024;
    // Certificates trusted in place of the system's store (empty: the system's).
    std::string caFile;
    // Asked while the transfer waits or runs (about once a second when nothing arrives): true
    // ends it at once. Empty: never.
    std::function<bool()> cancel;

    int64_t DeadlineMs(int64_t maxBytes) const;
};

// Codes of transfer failures; each has a registered message text.
constexpr int32_t kHttpCurlCodeBase = 12000;    // + the library's result code
constexpr int32_t kHttpStatusCodeBase = 20000;  // + a reply status other than 2xx
constexpr int32_t kHttpTooLargeCode = 20001;    // the reply passed the byte cap
constexpr int32_t kHttpNoServerCode = 20002;    // the caller has no server to ask (its text is the caller's)
constexpr int32_t kHttpDeadlineCode = 20003;    // the transfer passed its total deadline
constexpr int32_t kHttpDowngradeCode = 20004;   // a redirect from https to http
constexpr int32_t kHttpCancelledCode = 20005;   // the caller's cancel ended the transfer

// One HTTP(S) GET into a file. Only http and https, also after redirects, and never from https
// back to http; certificates are always checked. The proxy is a proxy list: blank- or
// semicolon-separated entries "scheme=host:port" for one scheme and bare "host:port" (with
// or without "http://") for every scheme; a scheme the list does not serve goes direct. An
// empty proxy leaves the environment's proxy settings in force.
class HttpDownload {
public:
    struct Result {
        bool ok = false;
        // Name of the failing step ("InternetOpen", "InternetOpenUrl", "CreateFile",
        // "InternetReadFile", "WriteFile") and its code (errno or one of the codes above).
        std::string call;
        int32_t code = 0;
    };

    // The file is created (or truncated) when the first byte arrives or an empty reply ends;
    // a failed transfer may leave it partly written, except one that stalled, passed its
    // deadline or was cancelled, which leaves no file. The code of a failure is also the thread's last system
    // error.
    static Result ToFile(const std::string& url, const std::string& path, const std::string& proxy,
                         int64_t maxBytes, const HttpLimits& limits = {});

    // The same into an open file at its current position, which the caller owns and removes
    // on failure.
    static Result ToDescriptor(const std::string& url, int fd, const std::string& proxy, int64_t maxBytes,
                               const HttpLimits& limits = {});

    // The entry of a proxy list for a URL scheme ("http", "https"); empty when the list has none.
    static std::string ProxyFor(const std::string& list, const std::string& scheme);
    // The URL with its blanks percent-encoded, as a browser sends them (the library refuses
    // a blank); control characters are left for the transfer to refuse.
    static std::string EncodeUrl(const std::string& url);

    static constexpr const char* kAgent = "Microsoft Internet Explorer";
    static constexpr int kMaxRedirects = 10;
};
