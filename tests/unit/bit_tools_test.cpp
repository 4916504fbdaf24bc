// The self-test's bit work on 8-byte blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "diag/bit_tools.hpp"

namespace {

using Block = std::array<std::uint8_t, 8>;

TEST(CountBits, Table) {
    struct Case {
        Block data;
        std::uint16_t n;
        std::uint16_t expected;
    };
    // The last row adds up byte by byte as 4+4+4+4+2+3+4+4 = 29. The 0x80 and 0x01 bytes hold a
    // byte's two end bits, which a loop that shifts once too few would miss.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 8, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 64},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3, 24},
        {{0x80, 0x01, 0, 0, 0, 0, 0, 0x01}, 8, 3},
        {{0x80, 0x01, 0, 0, 0, 0, 0, 0x01}, 7, 2},  // only the first n bytes count
        {{0x55, 0xAA, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78}, 8, 29},
    };
    for (const auto& c : cases) {
        // The cast to int makes a failure print byte 0 as a number; a uint8_t would be streamed as
        // a character.
        EXPECT_EQ(diag::count_bits(c.data.data(), c.n), c.expected)
            << "n=" << c.n << " byte0=" << int(c.data[0]);
    }
}

TEST(XorBlock, SeparateAndInPlaceAgree) {
    const Block left = {0x00, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const Block right = {0xFF, 0xFF, 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB};
    const Block expected = {0xFF, 0x00, 0x33, 0x77, 0x33, 0xFF, 0x33, 0x77};

    Block out{};
    diag::xor_block(left.data(), right.data(), out.data());
    EXPECT_EQ(out, expected);

    // The output may be the same block as either input, or as both. Each case works on a fresh
    // copy, so one result can't feed the next.
    Block into_left = left;
    diag::xor_block(into_left.data(), right.data(), into_left.data());
    EXPECT_EQ(into_left, expected);

    Block into_right = right;
    diag::xor_block(left.data(), into_right.data(), into_right.data());
    EXPECT_EQ(into_right, expected);

    Block self = left;
    diag::xor_block(self.data(), self.data(), self.data());
    // A block XORed with itself is all zero, whatever it held.
    EXPECT_EQ(self, Block{});
}

TEST(NextTestBit, Wraps) {
    struct Case {
        Block from;
        Block to;
    };
    // The bit moves down within its byte, from 0x01 to 0x80 of the following byte, and from the
    // last byte's 0x01 back to byte 0.
    const Case cases[] = {
        {{0x80, 0, 0, 0, 0, 0, 0, 0}, {0x40, 0, 0, 0, 0, 0, 0, 0}},
        {{0x01, 0, 0, 0, 0, 0, 0, 0}, {0, 0x80, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 0x01, 0, 0, 0, 0}, {0, 0, 0, 0, 0x80, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 0, 0, 0x02}, {0, 0, 0, 0, 0, 0, 0, 0x01}},
        {{0, 0, 0, 0, 0, 0, 0, 0x01}, {0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Block mask = c.from;
        diag::next_test_bit(mask.data());
        EXPECT_EQ(mask, c.to);
    }
}

TEST(NextTestBit, SixtyFourStepsVisitEveryPositionOnce) {
    Block mask = {0x80, 0, 0, 0, 0, 0, 0, 0};
    std::set<int> seen;
    for (int k = 0; k < 64; ++k) {
        // Position k is bit 7 - k % 8 of byte k / 8, and no other bit is set.
        Block expected{};
        // For k = 13 this sets byte 1 to 0x80 >> 5 = 0x04.
        expected[k / 8] = static_cast<std::uint8_t>(0x80 >> (k % 8));
        // Stops at the first mismatch, since each later mask is stepped from this one.
        ASSERT_EQ(mask, expected) << "position " << k;
        seen.insert(k);
        diag::next_test_bit(mask.data());
    }
    EXPECT_EQ(seen.size(), 64u);
    // The 64th step, taken after position 63 was checked, must bring the bit back to the start.
    EXPECT_EQ(mask, (Block{0x80, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
