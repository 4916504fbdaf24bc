// The parts of the console entry's input that are the same on every system.
#include "platform/console.hpp"

#include "platform/console_rows.hpp"

namespace platform {

int Console::read_data_key() {
    // Bytes that are not from a keyboard follow the PC convention as they
    // stand: 0 and the next byte are one two-part key.
    int code = read_plain();
    if (code != 0) return code;
    int second = read_plain();
    return second == KEY_END ? KEY_END : TWO_PART_KEY + second;
}

// A carriage return and 78 blanks: overwrites the stars on their line.
const char CONSOLE_CLOSING[] =
    "\r                                                                              \n";
static_assert(sizeof CONSOLE_CLOSING == 1 + 78 + 1 + 1);

}  // namespace platform
