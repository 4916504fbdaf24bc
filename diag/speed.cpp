#include "diag/speed.hpp"

#include <limits>

#include "cipher/cipher_block.hpp"
#include "platform/process.hpp"

namespace diag {
namespace {

// Tells the compiler that the bytes at `data` are read and may be changed
// here, so the chained calls can be neither dropped, shortened nor moved
// out from between the two clock readings, whatever gets inlined.
inline void observe(std::uint8_t* data) {
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace

long bytes_per_second(std::uint32_t bytes, std::uint64_t elapsed_ns) {
    if (elapsed_ns == 0) elapsed_ns = 1;
    // Any 32-bit count times 10^9 stays below 2^62.
    std::uint64_t rate = static_cast<std::uint64_t>(bytes) * 1000000000u / elapsed_ns;
    constexpr auto LONG_LIMIT = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    return rate > LONG_LIMIT ? std::numeric_limits<long>::max() : static_cast<long>(rate);
}

long measure_speed(std::uint8_t block[8], const std::uint8_t key[8]) {
    observe(block);
    std::uint64_t start = platform::monotonic_nanoseconds();
    for (std::uint32_t count = 0; count < SPEED_BLOCKS; ++count) {
        cipher::cipher_block(block, key, block);
    }
    observe(block);
    std::uint64_t end = platform::monotonic_nanoseconds();
    std::uint64_t elapsed = end > start ? end - start : 0;
    return bytes_per_second(SPEED_BLOCKS * 8, elapsed);
}

}  // namespace diag
