/*
 * Creates uniquely named temporary files with mkostemp and holds an exclusive flock on each while
 * the object lives, which is how RemoveIfStale tells a live file from one whose process died. The
 * object owns path and descriptor: Remove and the destructor unlink and close, while RenameTo
 * closes, moves the file and then gives it up.
 */
#include "TempFile.h"

#include "Paths.h"
#include "SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t kUniqueChars = 6;  // what mkstemp puts in place of "XXXXXX"

bool IsUniqueChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
}  // namespace

TempFile::TempFile(const std::string& dir, const std::string& prefix)
{
    std::string folder = dir;
    if (folder.empty()) {
        const char* t = std::getenv("TMPDIR");
        folder = (t && *t) ? t : "/tmp";
    }
    std::string tmpl = JoinPath(folder, prefix + "XXXXXX");
    // mkostemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastSystemError(errno);
        return;
    }
    // Nobody else can hold a lock on a file this new: the call cannot wait.
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_fd = fd;
    m_path = buf.data();
}

TempFile::~TempFile() { Remove(); }

void TempFile::Remove()
{
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool TempFile::RenameTo(const std::string& target)
{
    if (m_path.empty()) return false;
    // On a failed close m_fd is cleared but m_path kept, so the destructor still unlinks the file.
    if (m_fd >= 0 && ::close(m_fd) != 0) {
        SetLastSystemError(errno);
        m_fd = -1;
        return false;
    }
    m_fd = -1;
    if (std::rename(m_path.c_str(), target.c_str()) != 0) {
        SetLastSystemError(errno);
        return false;
    }
    // Clearing the path hands the file over: the destructor no longer unlinks it.
    m_path.clear();
    return true;
}

bool TempFile::HasPattern(const std::string& name, const std::string& prefix)
{
    // Example: prefix "kx" accepts "kxA1b2C3" (2 + 6 characters) but not "kxA1b2C" or "kxA1b2C-".
    if (name.size() != prefix.size() + kUniqueChars || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!IsUniqueChar(name[i])) return false;
    return true;
}

bool TempFile::RemoveIfStale(const std::string& path)
{
    struct stat st {};
    // lstat rejects symlinks and non-regular files; O_NOFOLLOW and the inode comparison below
    // catch a file swapped in before the open.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {};
    // The lock of a live TempFile keeps its file; the kernel dropped those of dead processes.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}
