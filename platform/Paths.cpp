/*
 * Turns stored backslash paths into relative slash paths, finds the executable's folder and opens
 * only regular files, keeping errno as the reason on failure.
 */
#include "Paths.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string MapPath(const std::string& windowsPath)
{
    std::string p = windowsPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    // A leading slash is made relative, e.g. "\Data\a.ini" becomes "./Data/a.ini", so the path
    // resolves under the working folder.
    if (!p.empty() && p[0] == '/') p = "." + p;
    return p;
}

std::string ExeDir()
{
    char buf[PATH_MAX];
    // readlink adds no terminator, so its returned length bounds the copy. The result keeps its
    // trailing slash, so JoinPath adds none.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

int OpenRegularFile(const std::string& path, int64_t& size)
{
    // O_NONBLOCK keeps the open from blocking on a FIFO, which the S_ISREG check then refuses with
    // EINVAL.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) error = errno ? errno : EIO;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    if (error != 0) {
        ::close(fd);
        // errno is set after the close so the close cannot overwrite the reason.
        errno = error;
        return -1;
    }
    size = static_cast<int64_t>(st.st_size);
    return fd;
}
