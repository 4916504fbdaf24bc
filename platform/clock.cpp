/*
 * Reads the system's clocks afresh on each call and keeps no state.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace platform {

std::int64_t calendar_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::uint64_t monotonic_nanoseconds() {
    struct timespec now;
    // A failed read gives 0.
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    // Widened before multiplying, for a 64-bit product: 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace platform
