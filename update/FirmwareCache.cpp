/*
 * Keeps downloaded firmware images in the firmwares folder under a name taken from each catalogue
 * entry's URL. An entry's local path is set only after a file passes the digest-and-size check.
 * EnsureFirmwareFile reuses a matching file, deletes one that does not match unless a running load
 * uses that name, and otherwise downloads into a temporary file that is renamed into place, all in
 * at most three passes. FindCached only checks a file already present. The first
 * EnsureFirmwareFile call on an object also sweeps leftover temporary downloads.
 */
#include "FirmwareCache.h"

#include "AppLogs.h"
#include "BadLog.h"
#include "Error.h"
#include "ErrorXML.h"
#include "FileHash.h"
#include "FirmwareCatalog.h"
#include "LogText.h"
#include "Paths.h"
#include "SystemError.h"
#include "TempFile.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kUnsafeNameText = 47102;

// Temporary downloads are "." + file name + "." + six characters of mkstemp.
std::string PartPrefix(const std::string& name) { return "." + name + "."; }

// lstat does not follow links, so a dangling link still counts as present.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Only a regular file is hashed or reused; anything else (a link, a FIFO, a device, a
// folder) is never opened or followed.
bool IsRegular(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The size of the regular file, or false when it cannot be opened for reading.
bool OpenedSize(const std::string& path, int32_t& size)
{
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open of a FIFO from waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetLastSystemError(errno);
        return false;
    }
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    // The size is narrowed to int32_t; a file that is not regular gives -1.
    size = ok ? static_cast<int32_t>(st.st_size) : -1;
    return ok;
}

void RefuseNotRegular(const std::string& path)
{
    BadLog().LogError(Format("Файл %s в папке прошивок не является обычным файлом и не используется.", path.c_str()), 0);
}

void RefuseInUse(const std::string& path)
{
    BadLog().LogError(Format("Файл %s не заменяется: его сейчас загружает другое устройство.", path.c_str()), 0);
}

// The digest must always be equal, but the size is compared only when the entry's use count is
// zero. With an expected size of 1000, a file of 999 bytes with the right digest is refused at use
// count 0 and accepted at use count 2.
bool Matches(const FirmwareEntry& e, const std::string& digest, int32_t size)
{
    return digest == e.m_strHash && (size == e.m_nSize || e.m_nUseCount != 0);
}

// The file is deleted after logging, so the next pass of EnsureFirmwareFile downloads it again.
void Reject(const char* where, const std::string& path, const std::string& digest, int32_t size,
            const FirmwareEntry& e)
{
    BadLog().LogError(Format("Ошибка в %s провывке: %s. Хеш и размер файла:%s, %d. Ожидаемые хеш и размер: %s, %d. "
                             "Файл будет удалён.",
                             where, path.c_str(), digest.c_str(), size, LogText(e.m_strHash).c_str(), e.m_nSize),
                      -1);
    ::unlink(path.c_str());
}

// A later path for the same entry is ignored, so the first accepted path stays.
void Accept(FirmwareEntry& e, const std::string& path)
{
    // Page threads read the path of an entry in use; it is written once, before any of them.
    if (e.m_strLocalPath.empty()) e.m_strLocalPath = path;
}
}  // namespace

std::string CFirmwareCache::Folder() { return MapPath(".\\firmwares\\"); }

std::string CFirmwareCache::CacheFileName(const std::string& url)
{
    std::string u = url.substr(0, url.find_first_of("?#"));
    const auto slash = u.rfind('/');
    std::string name = slash == std::string::npos ? u : u.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return {};
    return name;
}

void CFirmwareCache::RemoveStaleParts(const std::string& folder) const
{
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The cache name sits between the first and the last point.
        const auto last = name.rfind('.');
        // For ".a.bin.Xy12Ab", the last point is at index 6, so the cache name is "a.bin". A name
        // whose only point is the leading one is skipped.
        if (name.size() < 2 || name[0] != '.' || last == 0 || last == std::string::npos) continue;
        const std::string cacheName = name.substr(1, last - 1);
        if (cacheName.empty() || !TempFile::HasPattern(name, PartPrefix(cacheName))) continue;
        // A catalogue image that happens to look like one is not ours to delete.
        if (UsesName(name)) continue;
        stale.push_back(folder + name);
    }
    ::closedir(d);
    // The files are removed only after the directory is closed, and RemoveIfStale decides for each
    // one.
    for (const std::string& path : stale) TempFile::RemoveIfStale(path);
}

bool CFirmwareCache::UsesName(const std::string& fileName) const
{
    return std::any_of(m_catalog.m_entries.begin(), m_catalog.m_entries.end(),
                       [&](const FirmwareEntry* e) { return CacheFileName(e->m_strUrl) == fileName; });
}

bool CFirmwareCache::FindCached(FirmwareEntry* entry) const
{
    try {
        const std::string name = CacheFileName(entry->m_strUrl);
        if (name.empty()) return false;
        const std::string path = Folder() + name;
        if (!IsRegular(path)) return false;
        const std::string digest = CFileHash().GetHashString(path);
        int32_t size = 0;
        if (!OpenedSize(path, size) || !Matches(*entry, digest, size)) return false;
        Accept(*entry, path);
        return true;
    } catch (...) {
        CountCaught(73);
    }
    return false;
}

// Several URLs can map to one file name, so the use counts of every entry with that name are added
// together.
int32_t CFirmwareCache::UsersOf(const std::string& fileName) const
{
    int32_t users = 0;
    for (const FirmwareEntry* e : m_catalog.m_entries)
        if (CacheFileName(e->m_strUrl) == fileName) users += e->m_nUseCount;
    return users;
}

bool CFirmwareCache::EnsureFirmwareFile(FirmwareEntry* entry, const std::string& proxy, const HttpLimits& limits)
{
    try {
        const std::string folder = Folder();
        if (!Exists(folder)) ::mkdir(folder.c_str(), 0755);
        // What a killed run left of its downloads goes on the first use.
        if (!m_bSwept) {
            // Set before the sweep, so the sweep runs at most once per object.
            m_bSwept = true;
            RemoveStaleParts(folder);
        }
        const std::string name = CacheFileName(entry->m_strUrl);
        if (name.empty()) {
            BadLog().LogError(FillText(GetString(kUnsafeNameText), {LogText(entry->m_strUrl)}), 0);
            return false;
        }
        const std::string path = folder + name;
        CFileHash hash;
        // An entry with no cancel callback is never cancelled.
        const auto cancelled = [&limits] { return limits.cancel && limits.cancel(); };
        // Each pass returns, or goes round after a Reject. Three mismatches in a row (cached, then
        // two downloads) bring the count to 0, which logs and gives up.
        for (int attemptsLeft = 3;; --attemptsLeft) {
            if (cancelled()) return false;
            if (attemptsLeft == 0) {
                BadLog().LogError(Format("После нескольких попыток не удалось проверить файл %s.", path.c_str()), -1);
                return false;
            }
            if (Exists(path)) {
                if (!IsRegular(path)) {
                    RefuseNotRegular(path);
                    return false;
                }
                const std::string digest = hash.GetHashString(path);
                int32_t size = 0;
                // A file that cannot be opened ends the call with no retry.
                if (!OpenedSize(path, size)) return false;
                if (Matches(*entry, digest, size)) {
                    Accept(*entry, path);
                    return true;
                }
                // A running load reads this file: it is neither deleted nor replaced.
                if (UsersOf(name) > 0) {
                    RefuseInUse(path);
                    return false;
                }
                // The file has been deleted, so the next pass finds nothing there and downloads.
                Reject("закешированной", path, digest, size, *entry);
                continue;
            }
            {
                // Downloaded under a temporary name, put in place only when complete.
                TempFile part(folder, PartPrefix(name));
                try {
                    if (!part.Valid()) throw Error("CreateFile", -1);
                    // The entry's size is clamped to 0..kImageMaxBytes and passed to the download
                    // as its limit; a negative size becomes 0.
                    const int64_t cap = std::clamp<int64_t>(entry->m_nSize, 0, CFirmwareCatalog::kImageMaxBytes);
                    CFirmwareCatalog::Download(entry->m_strUrl, part, proxy, cap, limits);
                    // Checked again after the download, because a load may have started using this
                    // name while it ran.
                    if (UsersOf(name) > 0) {
                        RefuseInUse(path);
                        return false;
                    }
                    if (!part.RenameTo(path)) throw Error("MoveFile", -1);
                } catch (...) {
                    // A failed download or rename is only logged; the check below then finds no
                    // matching file, and the pass counts as used.
                    BadLog().LogError(Format("Не удаётся скачайть файл %s.", LogText(entry->m_strUrl).c_str()), -1);
                }
            }
            // A download cut short leaves nothing to check.
            if (cancelled()) return false;
            const std::string digest = hash.GetHashString(path);
            int32_t size = -1;
            // Size -1 for a file that cannot be opened, so it cannot match an expected size while
            // the use count is zero.
            if (!OpenedSize(path, size)) size = -1;
            if (Matches(*entry, digest, size)) {
                Accept(*entry, path);
                return true;
            }
            Reject("скаченной", path, digest, size, *entry);
        }
    } catch (...) {
        CountCaught(73);
    }
    return false;
}
