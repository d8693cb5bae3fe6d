/*
 * Implements a per-user named lock as an exclusive flock on a file whose path comes from the name.
 * TryLock opens and locks the file without waiting and keeps the descriptor as the held state;
 * Unlock and the destructor release it. The file itself is never removed.
 */
#include "NamedLock.h"

#include "SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

NamedLock::NamedLock(std::string name) : m_name(std::move(name)) {}

NamedLock::~NamedLock() { Unlock(); }

std::string NamedLock::PathFor(const std::string& name)
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path = (dir && *dir) ? dir : "/tmp";
    path += "/kavrex-lock-";
    // Keep letters and digits; every other byte becomes %XX so distinct names stay distinct.
    for (unsigned char c : name) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_') {
            path += static_cast<char>(c);
        } else {
            char buf[4];
            // The byte is read unsigned so it prints as two digits, e.g. "a b/c" becomes
            // "a%20b%2Fc".
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            path += buf;
        }
    }
    return path;
}

bool NamedLock::TryLock()
{
    // A lock already held by this object succeeds without a second open.
    if (m_fd >= 0) return true;
    const int fd = ::open(PathFor(m_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastSystemError(errno);
        return false;
    }
    // On a failed lock the descriptor is closed, so only a held lock keeps the file open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        SetLastSystemError(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void NamedLock::Unlock()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
