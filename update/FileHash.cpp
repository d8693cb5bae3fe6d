/*
 * Computes the MD5 digest of a regular file by reading it through one descriptor in 8 KiB blocks
 * into CMd5. Every failure returns no bytes and records its cause in m_error. GetHashString turns
 * the bytes into hexadecimal text.
 */
#include "FileHash.h"

#include "AppLogs.h"
#include "Md5.h"
#include "Md5Digest.h"
#include "SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Closes the descriptor on every way out of ComputeMD5, thrown exceptions included.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

std::vector<uint8_t> CFileHash::ComputeMD5(const std::string& fileName)
{
    try {
        // Without blocking and without following a link: a FIFO or a device in the place of
        // the file must neither hang the check nor be read.
        const Descriptor file{::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
        if (file.fd < 0) {
            m_error = {errno, fileName + " could not be opened"};
            return {};
        }
        struct stat st {};
        if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            m_error = {errno, fileName + " is not a regular file"};
            return {};
        }
        const int64_t size = st.st_size;
        // An empty file returns no digest and leaves m_error as it was.
        if (size <= 0) return {};

        CMd5 md5;
        if (!md5.Acquire()) {
            m_error = md5.m_error;
            return {};
        }
        uint8_t buf[8192];
        int64_t left = size;
        int readError = 0;
        while (left > 0) {
            // Each read asks for the smaller of what is left and the buffer; a 20000-byte file is
            // read as 8192, 8192 and 3616 bytes.
            const size_t want = left < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
            const ssize_t n = ::read(file.fd, buf, want);
            // A read interrupted by a signal is simply retried.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A zero return means the file ended before the size fstat reported, so no errno
                // is kept.
                readError = n < 0 ? errno : 0;
                break;
            }
            if (!md5.Update(buf, static_cast<size_t>(n))) {
                m_error = md5.m_error;
                return {};
            }
            left -= n;
        }
        // A file that changed size while it was read has no digest.
        if (left != 0) {
            m_error = {readError, fileName + " could not be read whole"};
            return {};
        }
        if (!md5.Finalize()) {
            m_error = md5.m_error;
            return {};
        }
        return md5.GetHash();
    } catch (...) {
        CountCaught(116);
    }
    return {};
}

std::string CFileHash::GetHashString(const std::string& fileName, bool upperCase)
{
    try {
        return Md5Digest::Hex(ComputeMD5(fileName), upperCase);
    } catch (...) {
        CountCaught(111);
    }
    return {};
}
