/*
 * Reads name:value settings from .\Kavrex.cfg and builds the catalogue URL from the server
 * setting. ReadSetting opens the file, and ReadLines hands its complete lines, bounded in length,
 * to a lambda that keeps the last matching value.
 */
#include "KavrexCfg.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Paths.h"
#include "Text.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// Anything but a regular file counts as no file.
FILE* OpenSettingsFile(const std::string& path)
{
    int64_t size = 0;
    const int fd = OpenRegularFile(path, size);
    if (fd < 0) return nullptr;
    FILE* in = ::fdopen(fd, "rb");
    // On success the FILE owns the descriptor and fclose closes both; on failure the descriptor is
    // closed here.
    if (!in) ::close(fd);
    return in;
}

// Reads the file line by line, keeping at most kMaxCfgLine bytes of a line: a longer line
// is skipped whole, with a line in the error log, and costs no more memory than a short one.
template <class OnLine>
void ReadLines(FILE* in, OnLine onLine)
{
    char buf[64 * 1024];
    std::string line;
    bool tooLong = false;
    int number = 1;
    auto endLine = [&] {
        if (tooLong) {
            BadLog().LogError(Format("Слишком длинная строка %d в Kavrex.cfg пропущена.", number), 0);
        } else {
            onLine(line);
        }
        line.clear();
        tooLong = false;
        ++number;
    };
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        const char* p = buf;
        const char* end = buf + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* stop = nl ? nl : end;
            if (!tooLong) {
                // The bound is checked before appending, so a line over kMaxCfgLine is cleared at
                // once and its remaining bytes, even across later reads, are ignored up to its
                // newline.
                if (line.size() + static_cast<size_t>(stop - p) > kMaxCfgLine) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(p, stop);
                }
            }
            // Without a newline the partial line waits for the next read.
            if (!nl) break;
            endLine();
            p = nl + 1;
        }
    }
    // A last line without a newline is still delivered; a file ending in a newline adds no empty
    // line.
    if (!line.empty() || tooLong) endLine();
}

void ReadSetting(const char* wanted, std::string& value, int site)
{
    try {
        std::unique_ptr<FILE, int (*)(FILE*)> in(OpenSettingsFile(MapPath(".\\Kavrex.cfg")), &std::fclose);
        if (!in) return;
        ReadLines(in.get(), [&](std::string& line) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos) return;
            // Both prefix and length must match, so "proxy2:x" is no proxy line; the value is
            // everything after the first colon.
            if (line.compare(0, colon, wanted) == 0 && colon == std::char_traits<char>::length(wanted))
                value = line.substr(colon + 1);
        });
    } catch (...) {
        CountCaught(site);
    }
}
}  // namespace

void ReadProxySetting(std::string& proxy) { ReadSetting("proxy", proxy, 89); }

void ReadServerSetting(std::string& server) { ReadSetting("server", server, 89); }

std::string CatalogueUrl()
{
    std::string server = kDefaultFirmwareServer;
    ReadServerSetting(server);
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server + kCataloguePath;
}
