// Bounded random received frames through the read path; the same check as the fuzz target.
#include "../fuzz/FrameProperty.h"

#include <gtest/gtest.h>

#include <random>

TEST(FrameRandom, ReadPathMatchesTheLayoutAndDropsInvalidFrames)
{
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> byte(0, 255), len(0, 100), pick(0, 9);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> b;
        if (round % 2 == 0) {
            b.resize(len(rng));
            for (auto& x : b) x = static_cast<uint8_t>(byte(rng));
        } else {
            // Well-formed frames, then a few bytes changed, inserted or cut.
            b.push_back(0);
            if (pick(rng) == 0) b.push_back(static_cast<uint8_t>(0x80 | byte(rng) >> 2));
            for (int items = pick(rng) % 4; items > 0; --items) {
                int n = 5 + byte(rng) % 20;
                b.push_back(static_cast<uint8_t>(n + 1));
                for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(byte(rng) & 0x3F));
                if (pick(rng) == 0) b.push_back(static_cast<uint8_t>(0x40 | byte(rng) >> 2));
            }
            for (int edits = pick(rng) % 3; edits > 0 && !b.empty(); --edits) {
                size_t at = static_cast<size_t>(byte(rng)) % b.size();
                switch (pick(rng) % 3) {
                case 0: b[at] = static_cast<uint8_t>(byte(rng)); break;
                case 1: b.insert(b.begin() + at, static_cast<uint8_t>(byte(rng))); break;
                default: b.resize(at); break;
                }
            }
            if (b.size() > 100) b.resize(100);
        }
        frame_property::Items items;
        if (frame_property::ReferenceItems(b.data(), b.size(), items) && !items.empty()) ++valid;
        std::string fault = frame_property::Check(b.data(), b.size());
        ASSERT_EQ(fault, "") << "round " << round << ", " << b.size() << " bytes";
    }
    // The structured half must reach the valid paths, or the test proves little.
    EXPECT_GT(valid, 2000);
}
