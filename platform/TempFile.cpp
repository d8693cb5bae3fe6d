#include "TempFile.h"

#include "Paths.h"
#include "SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

TempFile::TempFile(const std::string& dir, const std::string& prefix)
{
    std::string folder = dir;
    if (folder.empty()) {
        const char* t = std::getenv("TMPDIR");
        folder = (t && *t) ? t : "/tmp";
    }
    std::string tmpl = JoinPath(folder, prefix + "XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        SetLastSystemError(errno);
        return;
    }
    ::close(fd);
    m_path = buf.data();
}

TempFile::~TempFile() { Remove(); }

void TempFile::Remove()
{
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
}

bool TempFile::RenameTo(const std::string& target)
{
    if (m_path.empty()) return false;
    if (std::rename(m_path.c_str(), target.c_str()) != 0) {
        SetLastSystemError(errno);
        return false;
    }
    m_path.clear();
    return true;
}
