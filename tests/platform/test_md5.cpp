/*
 * Checks Md5Digest against known digests, feeding each input through two Update calls and reading
 * the hex form in both letter cases, and requires Update and Final to fail before Init.
 */
#include "Md5Digest.h"

#include <gtest/gtest.h>

TEST(Md5Digest, KnownDigestsInBothCases)
{
    struct Case {
        std::string input, lower;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        Md5Digest md5;
        std::vector<uint8_t> digest;
        ASSERT_TRUE(md5.Init());
        // Fed in two pieces: the digest must not depend on how the bytes arrive.
        const size_t half = c.input.size() / 2;
        ASSERT_TRUE(md5.Update(c.input.data(), half));
        ASSERT_TRUE(md5.Update(c.input.data() + half, c.input.size() - half));
        ASSERT_TRUE(md5.Final(digest));
        EXPECT_EQ(Md5Digest::Hex(digest), c.lower);
        std::string upper = c.lower;
        // The upper-case form is derived from the lower one, so Hex(digest, true) may differ only
        // in letter case.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Md5Digest::Hex(digest, true), upper);
    }
}

TEST(Md5Digest, UpdateOrFinalWithoutInitFails)
{
    Md5Digest md5;
    std::vector<uint8_t> digest;
    EXPECT_FALSE(md5.Update("a", 1));
    EXPECT_FALSE(md5.Final(digest));
    // A failed Final leaves the output vector empty.
    EXPECT_TRUE(digest.empty());
}
