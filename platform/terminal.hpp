// Reading keys from the console for the pass-phrase prompt.
//
// A key is one code: 0..255 for a key with a character code, and
// TWO_PART_KEY + its second code for a key without one (a cursor or
// function key), as the PC keyboard gives them. On a terminal the bytes are
// decoded (terminal_keys.hpp); any other standard input (a pipe, a file)
// gives its bytes as they are, a 0 byte and the byte after it being one
// two-part key.
#pragma once

#include <cstdint>

#include "platform/terminal_keys.hpp"

namespace platform {

// read_key's value when standard input ended or could not be read; every
// later read gives it too.
inline constexpr int KEY_END = -1;

// Holds standard input for one entry. While it lives on a terminal, the
// terminal shows nothing of what is typed, does no line editing, turns no
// key into a signal and passes Enter as 13; line ends on output still
// show as line ends. The terminal's settings come back when it goes, and
// also when SIGTERM, SIGHUP, SIGINT or SIGQUIT ends the process meanwhile
// (SIGTSTP puts them back while the process is stopped). Only one may
// exist at a time.
class ConsoleInput {
public:
    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // False when standard input is a terminal whose echo could not be
    // turned off: no key may be read then, it would show on the screen.
    bool ready() const { return ready_; }

    // Waits for the next key and returns its code (0..511), or KEY_END. Pending screen
    // output is written out before it waits.
    int read_key();

private:
    bool refill();
    int read_plain();

    bool ready_ = false;
    bool terminal_ = false;
    bool ended_ = false;
    KeyDecoder decoder_{};
    DecodedKeys queued_{};
    std::uint8_t queue_next_ = 0;
};

}  // namespace platform
