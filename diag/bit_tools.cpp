#include "diag/bit_tools.hpp"

namespace diag {

std::uint16_t count_bits(const std::uint8_t* data, std::uint16_t n) {
    std::uint16_t count = 0;
    for (std::uint16_t i = 0; i < n; ++i) {
        for (unsigned byte = data[i]; byte != 0; byte &= byte - 1) ++count;
    }
    return count;
}

void xor_block(const std::uint8_t left[8], const std::uint8_t right[8],
               std::uint8_t out[8]) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(left[i] ^ right[i]);
    }
}

void next_test_bit(std::uint8_t mask[8]) {
    // Read as one 64-bit number with byte 0 most significant, position k
    // is bit 63 - k, so the next position is a rotation right by one.
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | mask[i];
    bits = (bits >> 1) | (bits << 63);
    for (int i = 7; i >= 0; --i) {
        mask[i] = static_cast<std::uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
}

}  // namespace diag
