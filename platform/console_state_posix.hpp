// The POSIX side's own part of the console: its descriptor and the keys
// decoded from the terminal's bytes but not yet read. Only
// platform/console.hpp includes it, on this system.
#pragma once

#include <cstdint>

#include "platform/terminal_keys.hpp"

namespace platform {

struct ConsoleState {
    int fd = -1;  // the controlling terminal, for the keys and what is shown
    KeyDecoder decoder{};
    DecodedKeys queued{};
    std::uint8_t queue_next = 0;
};

}  // namespace platform
