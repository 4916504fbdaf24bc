// The self-test's pseudo-random generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "diag/random.hpp"

namespace {

// The seed is fixed, so the draws are the same in every run. 100000 draws over 32768 values give
// about three for each, enough to expect both ends to be reached to within 16.
TEST(Random, DrawsStayInFifteenBitsAndCoverTheRange) {
    diag::random_seed(0xBEEF);
    std::uint16_t low = 0xFFFF, high = 0;
    std::set<std::uint16_t> values;
    for (int i = 0; i < 100000; ++i) {
        std::uint16_t r = diag::random_draw();
        ASSERT_LE(r, 32767);
        low = std::min(low, r);
        high = std::max(high, r);
        values.insert(r);
    }
    EXPECT_LT(low, 16);
    EXPECT_GT(high, 32767 - 16);
    EXPECT_GT(values.size(), 20000u);  // not stuck in a short cycle
}

TEST(Random, SameSeedSameDrawsOtherSeedOtherDraws) {
    // The generator keeps its state between calls, so each list has to start by seeding it again.
    auto draws = [](std::uint16_t seed) {
        diag::random_seed(seed);
        std::vector<std::uint16_t> out;
        for (int i = 0; i < 32; ++i) out.push_back(diag::random_draw());
        return out;
    };
    EXPECT_EQ(draws(1234), draws(1234));
    EXPECT_NE(draws(1234), draws(1235));
    EXPECT_NE(draws(0), draws(0xFFFF));
}

TEST(Random, ByteIsTopEightOfFifteenBits) {
    for (std::uint16_t seed : {0, 1, 777, 0xFFFF}) {
        diag::random_seed(seed);
        std::vector<std::uint16_t> draws;
        for (int i = 0; i < 1000; ++i) draws.push_back(diag::random_draw());
        // Seeding again replays the same draws, so each byte must use up exactly one draw. The
        // formula amounts to r / 128: 127 gives 0, 128 gives 1 and 32767 gives 255.
        diag::random_seed(seed);
        for (std::uint16_t r : draws) {
            ASSERT_EQ(diag::random_byte(), r * 256 / 32768) << "seed " << seed;
        }
    }
}

TEST(Random, BytesSpreadOverAllValues) {
    diag::random_seed(42);
    std::vector<int> counts(256);
    // 51200 bytes over 256 values average 200 each; the bounds below allow half of that either
    // way.
    for (int i = 0; i < 256 * 200; ++i) ++counts[diag::random_byte()];
    for (int v = 0; v < 256; ++v) {
        EXPECT_GT(counts[v], 100) << "byte " << v;
        EXPECT_LT(counts[v], 300) << "byte " << v;
    }
}

}  // namespace
