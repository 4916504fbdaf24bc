// The self-test's pseudo-random generator: a linear congruential
// generator of our own whose draws are 15 bits wide (0 to 32767), seeded
// with a 16-bit value. Its state is process-wide; it carries no secret.
#pragma once

#include <cstdint>

namespace diag {

inline constexpr std::uint16_t RANDOM_MAX = 32767;

void random_seed(std::uint16_t seed);

// The next draw, 0 to RANDOM_MAX.
std::uint16_t random_draw();

// The top 8 of the 15 bits of the next draw.
std::uint8_t random_byte();

}  // namespace diag
