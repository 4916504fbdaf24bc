// The fixed values that feed the cipher. They are part of the file format:
// every build that must read another's files uses exactly these, so they
// never change. Each is re-derivable from a well-known constant.
#pragma once

#include <array>
#include <cstdint>

namespace cipher {

// First 32 bits of the fractional part of the golden ratio.
inline constexpr std::uint32_t ROUND_ADDEND = 0x9E3779B9u;

// First 32 bits of the fractional part of e (0xB7E15162), plus 1 to make it odd.
inline constexpr std::uint32_t ROUND_MULTIPLIER = 0xB7E15163u;

// First 64 bits of the fractional part of pi, most significant byte first.
inline constexpr std::array<std::uint8_t, 8> HASH_START = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3};

// First 8 bits of the fractional part of the square root of 2.
inline constexpr std::uint8_t HASH_FILL = 0x6A;

// First 64 bits of the fractional part of the square root of 3, most
// significant byte first.
inline constexpr std::array<std::uint8_t, 8> FEEDBACK_START = {
    0xBB, 0x67, 0xAE, 0x85, 0x84, 0xCA, 0xA7, 0x3B};

static_assert(ROUND_MULTIPLIER % 2 == 1, "the multiplier must be odd");

}  // namespace cipher
