#include "FileHash.h"

#include "AppLogs.h"
#include "Md5.h"
#include "Md5Digest.h"
#include "SystemError.h"

#include <cerrno>
#include <cstdio>
#include <memory>

std::vector<uint8_t> CFileHash::ComputeMD5(const std::string& fileName)
{
    try {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
        if (!file) {
            m_error = {errno, fileName + " could not be opened"};
            return {};
        }
        if (std::fseek(file.get(), 0, SEEK_END) != 0) return {};
        const long size = std::ftell(file.get());
        std::rewind(file.get());
        if (size <= 0) return {};

        CMd5 md5;
        if (!md5.Acquire()) {
            m_error = md5.m_error;
            return {};
        }
        uint8_t buf[8192];
        long left = size;
        while (left > 0) {
            const size_t want = left < static_cast<long>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
            const size_t n = std::fread(buf, 1, want, file.get());
            if (n == 0) break;
            if (!md5.Update(buf, n)) {
                m_error = md5.m_error;
                return {};
            }
            left -= static_cast<long>(n);
        }
        // A file that changed size while it was read has no digest.
        if (left != 0) {
            m_error = {ferror(file.get()) ? errno : 0, fileName + " could not be read whole"};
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
