// Bit work on 8-byte blocks for the self-test. Bit positions 0 to 63 run
// from the most significant bit of byte 0 (0x80) to the least significant
// bit of byte 7 (0x01).
#pragma once

#include <cstdint>

namespace diag {

// Number of set bits in the first n bytes of data.
std::uint16_t count_bits(const std::uint8_t* data, std::uint16_t n);

// out[i] = left[i] ^ right[i]; out may be the same block as left or right.
void xor_block(const std::uint8_t left[8], const std::uint8_t right[8],
               std::uint8_t out[8]);

// Moves the single set bit of mask from position k to (k + 1) mod 64.
void next_test_bit(std::uint8_t mask[8]);

}  // namespace diag
