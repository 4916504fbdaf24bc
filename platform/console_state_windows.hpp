// The Windows side's own part of the console. Only platform/console.hpp
// includes it, on this system.
#pragma once

#include <cstdint>

namespace platform {

// Keys of one event still to give: the UTF-8 bytes of a character, or a
// two-part key, `repeats` times over.
struct PendingKeys {
    std::uint16_t keys[4];
    std::uint8_t count;
    std::uint8_t next;
    std::uint16_t repeats;
    wchar_t high_surrogate;  // the first half of a character, its second to come
};

struct ConsoleState {
    void* input;   // CONIN$'s HANDLE, or INVALID_HANDLE_VALUE
    void* output;  // CONOUT$'s
    PendingKeys pending{};
    int stars_row = 0;  // the console row of the first star
};

}  // namespace platform
