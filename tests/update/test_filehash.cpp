/*
 * Checks CFileHash. GetHashString gives an MD5 as 32 hexadecimal digits, lowercase by default or
 * uppercase when asked, and ComputeMD5 gives the 16 raw bytes. Files around the 8192-byte chunk
 * size must match Md5Digest run over the whole buffer. Empty, missing and non-regular files yield
 * no digest, and m_error holds the reason.
 */
#include "FileHash.h"
#include "Md5Digest.h"
#include "TestServices.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(FileHash, DigestOfFilesAcrossChunkSizes)
{
    WriteFile("abc", "abc");
    CFileHash h;
    EXPECT_EQ(h.GetHashString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(h.GetHashString("abc", true), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(h.ComputeMD5("abc").size(), 16u);

    // Sizes around the 8192-byte read chunk give the same digest as one piece of memory.
    for (size_t size : {8191u, 8192u, 8193u, 3u * 8192u + 5}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // Multiplying by 31 and truncating to char gives a pattern that repeats every 256 bytes
        // and includes zeros.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31);
        WriteFile("f", bytes);
        Md5Digest d;
        std::vector<uint8_t> expected;
        // The reference digest comes from one Update over the whole buffer.
        ASSERT_TRUE(d.Init() && d.Update(bytes.data(), bytes.size()) && d.Final(expected));
        EXPECT_EQ(h.GetHashString("f"), Md5Digest::Hex(expected));
    }
}

TEST(FileHash, EmptyAndMissingFilesHaveNoDigest)
{
    WriteFile("empty", "");
    CFileHash h;
    // An empty file gives an empty digest, the same as a missing one.
    EXPECT_TRUE(h.ComputeMD5("empty").empty());
    EXPECT_EQ(h.GetHashString("empty"), "");
    EXPECT_EQ(h.GetHashString("missing"), "");
    EXPECT_EQ(h.m_error.m_strText, "missing could not be opened");
    EXPECT_EQ(h.m_error.m_nCode, ENOENT);
}

TEST(FileHash, OnlyARegularFileIsRead)
{
    WriteFile("target", "abc");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);  // opening it for reading would wait for a writer
    std::filesystem::create_symlink("target", "link");
    std::filesystem::create_directory("folder");
    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"fifo", "fifo is not a regular file"},
        {"link", "link could not be opened"},
        {"folder", "folder is not a regular file"},
    };
    for (const auto& c : cases) {
        // A fresh CFileHash is used for each case, so m_error reflects only that call.
        CFileHash h;
        EXPECT_EQ(h.GetHashString(c.name), "") << c.name;
        EXPECT_EQ(h.m_error.m_strText, c.error);
    }
}
