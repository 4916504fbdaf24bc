// The POSIX side's own part of the console: its descriptors and the keys
// decoded from the terminal's bytes but not yet read. Only
// platform/console.hpp includes it, on this system.
#pragma once

#include <cstdint>

#include "platform/terminal_keys.hpp"

namespace platform {

struct ConsoleState {
    int in_fd = -1;
    int out_fd = -1;  // -1: standard output through the screen functions
    KeyDecoder decoder{};
    DecodedKeys queued{};
    std::uint8_t queue_next = 0;
};

}  // namespace platform
