#pragma once
#include <cstdint>
#include <string>

// Time-outs of one transfer; the real values by default, tests scale them down.
struct HttpLimits {
    long connectTimeoutS = 15;
    // A transfer slower than lowSpeedBytes per second for lowSpeedTimeS seconds is given up.
    long lowSpeedBytes = 1;
    long lowSpeedTimeS = 30;
};

// Codes of transfer failures; each has a registered message text.
constexpr int32_t kHttpCurlCodeBase = 12000;    // + the library's result code
constexpr int32_t kHttpStatusCodeBase = 20000;  // + a reply status other than 2xx
constexpr int32_t kHttpTooLargeCode = 20001;    // the reply passed the byte cap
constexpr int32_t kHttpNoServerCode = 20002;    // the caller has no server to ask (its text is the caller's)

// One HTTP(S) GET into a file. Only http and https, also after redirects; certificates are
// always checked. An empty proxy leaves the environment's proxy settings in force; a named
// proxy is used for every host.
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
    // a failed transfer may leave it partly written. The code of a failure is also the
    // thread's last system error.
    static Result ToFile(const std::string& url, const std::string& path, const std::string& proxy,
                         int64_t maxBytes, const HttpLimits& limits = {});

    static constexpr const char* kAgent = "Microsoft Internet Explorer";
};
