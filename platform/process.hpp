// The process: its set-up and its one exit, its environment, its clocks
// and the processors it may run on.
#pragma once

#include <cstdint>

namespace platform {

// Makes sure descriptors 0 to 2 are open (so no file the run creates can
// land on standard output), turns SIGPIPE and SIGXFSZ into plain write
// errors, and sets up screen output.
void process_init();

// Writes out pending screen output and ends the process with the status.
[[noreturn]] void process_exit(int status);

// The value of the variable with exactly this name, or nullptr when it is
// not defined. A variable defined with an empty value gives "".
const char* environment_value(const char* name);

// Calendar time as a count of whole seconds since the system's epoch.
std::int64_t calendar_seconds();

// Nanoseconds on a clock that never steps backwards (unaffected by
// changes of the calendar time); only differences of two readings mean
// anything.
std::uint64_t monotonic_nanoseconds();

// The processors this process is allowed to run on (its affinity), at
// least 1.
unsigned usable_processors();

}  // namespace platform
