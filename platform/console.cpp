// The parts of the console entry's input that are the same on every system.
#include "platform/console.hpp"

namespace platform {

int Console::read_data_key() {
    // Bytes that are not from a keyboard follow the PC convention as they
    // stand: 0 and the next byte are one two-part key.
    int code = read_plain();
    if (code != 0) return code;
    int second = read_plain();
    return second == KEY_END ? KEY_END : TWO_PART_KEY + second;
}

}  // namespace platform
