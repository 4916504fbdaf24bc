// Reading keys from standard input for the pass-phrase prompt.
//
// Keys come in the PC convention: 0..255, where a key without a character
// code (a cursor or function key) arrives as 0 and the next read gives its
// second code. On a terminal the bytes are decoded (terminal_keys.hpp);
// any other standard input (a pipe, a file) gives its bytes as they are.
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

    // Waits for the next key and returns it, or KEY_END. Pending screen
    // output is written out before it waits.
    int read_key();

private:
    bool refill();
    int read_plain();

    bool ready_ = false;
    bool terminal_ = false;
    bool ended_ = false;
    int second_code_ = -1;  // the second half of a two-part key, when due
    KeyDecoder decoder_{};
    DecodedKeys queued_{};
    std::uint8_t queue_next_ = 0;
};

}  // namespace platform
