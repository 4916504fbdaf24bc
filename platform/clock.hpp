// The two clocks the program reads: calendar time, and a monotonic clock
// for measuring short intervals.
#pragma once

#include <cstdint>

namespace platform {

// Calendar time as a count of whole seconds since the system's epoch.
std::int64_t calendar_seconds();

// Nanoseconds on a clock that never steps backwards (unaffected by
// changes of the calendar time); only differences of two readings mean
// anything.
std::uint64_t monotonic_nanoseconds();

}  // namespace platform
