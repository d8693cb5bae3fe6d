/*
 * Writes a numbered log into the folder s_strFolder, one file per number, each line time-stamped
 * and ended by CR LF. Open appends to the highest existing number, or to 1. Write switches to the
 * next number once the current file reaches kRotateSize bytes, deleting files more than m_nKeep
 * numbers behind. The descriptor, number and size are read and changed only under m_mutex, and the
 * private helpers run with it already held by Open or Write. Close is final: later lines are
 * dropped, not reopened.
 */
#include "LogFile.h"

#include "Paths.h"
#include "SystemError.h"
#include "Text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

CLogFile::CLogFile(const char* extension, bool createsFolder) : m_ext(extension), m_bCreatesFolder(createsFolder) {}

CLogFile::~CLogFile() { Close(); }

std::string CLogFile::FileName(int number) const
{
    // Zero-pads to seven digits, so number 42 with extension .Log names
    // ./<folder>/<prefix>0000042.Log; numbers above 9999999 just get longer.
    return Format("./%s/Kavrex_%07d%s", s_strFolder, number, m_ext.c_str());
}

bool CLogFile::Open()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_nKeep = 100;
    if (m_fd >= 0) return true;
    // No file is numbered below 1 here: FindLastNumber starts at 1, so an empty or missing folder
    // opens number 1.
    if (!OpenNumber(FindLastNumber())) return false;
    m_bOpened = true;
    m_bClosed = false;
    return true;
}

bool CLogFile::IsOpen() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fd >= 0;
}

int CLogFile::CurrentNumber() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_number;
}

void CLogFile::Close()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bClosed = true;
}

bool CLogFile::OpenNumber(int n)
{
    // A failing mkdir, for example when the folder already exists, is ignored; open below reports
    // any real problem.
    if (m_bCreatesFolder) ::mkdir(Format("./%s", s_strFolder).c_str(), 0777);
    const int fd = ::open(FileName(n).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastSystemError(errno);
        return false;
    }
    struct stat st {};
    // A directory or other non-regular file by that name is refused; fstat may have succeeded with
    // errno at zero, so EISDIR is reported then.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastSystemError(errno ? errno : EISDIR);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_number = n;
    // The size starts at what the file already holds, so a reopened file rotates by its whole
    // size, not only by what this run adds.
    m_size = st.st_size;
    return true;
}

bool CLogFile::OpenNext(int last)
{
    // Example: last 41 opens 42; at INT_MAX nothing is created, one line goes to that last file,
    // and every call fails with EOVERFLOW.
    if (last < INT_MAX) return OpenNumber(last + 1);
    // No number follows the largest one: say so once, at the end of that file.
    if (!m_bPastLargest) {
        m_bPastLargest = true;
        const int fd = ::open(FileName(last).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            const std::string line =
                Stamped(Format("Журнал остановлен: за файлом номер %d, наибольшим, нет следующего номера", last));
            const ssize_t n = ::write(fd, line.data(), line.size());
            (void)n;
            ::close(fd);
        }
    }
    SetLastSystemError(EOVERFLOW);
    return false;
}

bool CLogFile::NumberOf(const char* name, int& number) const
{
    static constexpr char kPrefix[] = "Kavrex_";
    const size_t len = std::char_traits<char>::length(name);
    // Prefix and extension match in any case; strtoll reads the digits after the prefix and stops
    // at the extension's dot, so 0000042.Log gives 42 and no digits give 0.
    const size_t pre = sizeof kPrefix - 1;
    if (len < pre + m_ext.size() || strncasecmp(name, kPrefix, pre) != 0 ||
        strcasecmp(name + len - m_ext.size(), m_ext.c_str()) != 0)
        return false;
    errno = 0;
    const long long v = std::strtoll(name + pre, nullptr, 10);
    // A value beyond int is refused rather than cut, so a huge number cannot wrap to a small one.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
    number = static_cast<int>(v);
    return true;
}

int CLogFile::FindLastNumber() const
{
    int max = 1;
    DIR* d = ::opendir(Format("./%s", s_strFolder).c_str());
    if (!d) return max;
    while (const dirent* e = ::readdir(d)) {
        int n = 0;
        if (NumberOf(e->d_name, n) && n > max) max = n;
    }
    ::closedir(d);
    return max;
}

void CLogFile::DeleteOld(int64_t limit) const
{
    if (!m_bCreatesFolder && limit < 1) return;  // the error log keeps everything then
    const std::string folder = Format("./%s", s_strFolder);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        int n = 0;
        // Deletes every matching file numbered at most limit: with last 250 and m_nKeep 100 the
        // limit is 150, so 1 to 150 go and 151 to 250 stay.
        if (NumberOf(e->d_name, n) && n <= limit) ::unlink(JoinPath(folder, e->d_name).c_str());
    }
    ::closedir(d);
}

std::string CLogFile::Stamped(const std::string& text)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&now, &tm);
    char stamp[32];
    // Local time as day.month.year hour:minute.second followed by a space; 32 bytes hold it.
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M.%S ", &tm);
    // CR LF is added after the conversion, so every line ends the same way.
    return Utf8ToNarrow(std::string(stamp) + text) + "\r\n";
}

bool CLogFile::Write(const std::string& text)
{
    // Format before taking the lock; the time stamp is the moment of the call.
    const std::string line = Stamped(text);

    std::lock_guard<std::mutex> g(m_mutex);
    // A log never opened or already closed drops the line and reports success.
    if (m_bClosed || !m_bOpened) return true;
    if (m_fd < 0) {
        // A rotation failed before: try the next file again.
        if (!OpenNext(FindLastNumber())) return false;
    } else if (m_size >= kRotateSize) {
        ::close(m_fd);
        m_fd = -1;
        // The highest number is taken from the folder, not from m_number, so a number already on
        // disk is never reused.
        const int last = FindLastNumber();
        DeleteOld(static_cast<int64_t>(last) - m_nKeep);
        // m_fd stays -1 when this fails, so the next Write retries through the branch above.
        if (!OpenNext(last)) return false;
    }
    size_t done = 0;
    // A partial write continues from where it stopped and EINTR retries; any other error stops
    // with part of the line written.
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastSystemError(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Only bytes actually written count toward the rotation size.
    m_size += static_cast<int64_t>(done);
    return done == line.size();
}
