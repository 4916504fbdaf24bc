// The parts of the console entry that are the same on every system.
#include "platform/console.hpp"

#include "platform/console_rows.hpp"

namespace platform {

// A carriage return and 78 blanks: overwrites the stars on their line.
const char CONSOLE_CLOSING[] =
    "\r                                                                              \n";
static_assert(sizeof CONSOLE_CLOSING == 1 + 78 + 1 + 1);

}  // namespace platform
