#include "diag/random.hpp"

namespace diag {
namespace {

std::uint32_t state = 1;

}  // namespace

void random_seed(std::uint16_t seed) { state = seed; }

std::uint16_t random_draw() {
    // The low bits of such a generator repeat quickly, so a draw takes
    // bits 16 to 30 of the state.
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint16_t>((state >> 16) & RANDOM_MAX);
}

std::uint8_t random_byte() {
    // r * 256 / 32768 for r of 15 bits.
    return static_cast<std::uint8_t>(random_draw() >> 7);
}

}  // namespace diag
