#include "Paths.h"

#include <climits>
#include <unistd.h>

std::string MapPath(const std::string& windowsPath)
{
    std::string p = windowsPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && p[0] == '/') p = "." + p;
    return p;
}

std::string ExeDir()
{
    char buf[PATH_MAX];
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
