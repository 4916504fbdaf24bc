// The speed measurement of the block function: a timed run of chained
// calls, and the rate it gives.
#pragma once

#include <cstdint>

namespace diag {

inline constexpr std::uint32_t SPEED_BLOCKS = 400000;

// Bytes per second for `bytes` processed in `elapsed_ns` nanoseconds,
// the quotient truncated; an elapsed time of 0 counts as 1 nanosecond.
// A rate beyond what a long holds (where long has 32 bits) gives the
// largest long.
long bytes_per_second(std::uint32_t bytes, std::uint64_t elapsed_ns);

// Runs SPEED_BLOCKS calls block = cipher_block(block, key), each result
// the next call's input, on a monotonic clock, and returns the rate.
// `block` ends holding the last result.
long measure_speed(std::uint8_t block[8], const std::uint8_t key[8]);

}  // namespace diag
