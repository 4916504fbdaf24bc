// The rate of the speed measurement: bytes per second from nanoseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "cipher/cipher_block.hpp"
#include "diag/speed.hpp"

namespace {

TEST(SpeedRate, Table) {
    struct Case {
        std::uint32_t bytes;
        std::uint64_t elapsed_ns;
        std::int64_t expected;  // before the cut to a long of 32 bits (Windows)
    };
    const Case cases[] = {
        {3200000, 1000000000, 3200000},
        {3200000, 3000000000, 1066666},           // truncated
        {3200000, 0, 3200000000000000},           // 0 counts as 1 ns
        {3200000, 1, 3200000000000000},
        {3200000, 15000000, 213333333},           // 15 ms
        {3200000, 7, 457142857142857},
        {3200000, 4000000000000, 800},            // over an hour
        {3200000, 3200000000000001, 0},           // over a month
        {0xFFFFFFFF, 1, 4294967295000000000},     // the product needs 62 bits
    };
    for (const auto& c : cases) {
        const std::int64_t largest = std::numeric_limits<long>::max();
        EXPECT_EQ(diag::bytes_per_second(c.bytes, c.elapsed_ns), std::min(c.expected, largest))
            << c.bytes << " bytes in " << c.elapsed_ns << " ns";
    }
}

TEST(SpeedRate, MeasurementRunsTheWholeChain) {
    const std::uint8_t key[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t i = 0; i < 400000; ++i) cipher::cipher_block(expected, key, expected);

    EXPECT_GT(diag::measure_speed(block, key), 0);
    EXPECT_EQ(std::memcmp(block, expected, 8), 0);
}

}  // namespace
