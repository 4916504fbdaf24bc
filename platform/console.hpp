// The console of the pass-phrase entry: the controlling terminal
// (/dev/tty; Windows: CONIN$ and CONOUT$), whatever the standard streams
// are, so that a script's pipe never takes a pass phrase or hides the
// prompt. A process without one (cron, a service) has no console.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include "platform/console_state_windows.hpp"
#else
#include "platform/console_state_posix.hpp"
#endif

namespace platform {

// A key without a character code (a cursor or function key): this plus its
// second code, as the PC keyboard gives them.
inline constexpr std::uint16_t TWO_PART_KEY = 256;

// A terminal gives bytes, its cursor keys as sequences for the entry to
// decode (front/terminal_keys.hpp); the Windows console gives keys.
struct ConsoleInput {
    enum Kind : std::uint8_t { byte, key, pause, end } kind;
    std::uint16_t code;
};

// Holds the console for one entry: while it lives, nothing typed shows, no
// key is a signal or edits a line, and Enter is 13. When it goes (or an
// ending signal comes), keys typed but not read are discarded, lest they
// reach the shell in clear, and the settings come back; a stop signal
// gives them back until the process goes on. One at a time.
class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool is_terminal() const { return terminal_; }
    // False where no key may be read: no terminal, or echo stays on.
    bool ready() const { return ready_; }

    void show(const char* text);  // at once

    // The entry's stars from the start of a line: `count` more, the last
    // erased, and the closing line, which blanks them all and moves on.
    // Where the width is known they may take several rows; otherwise "*",
    // "\b \b" and a carriage return with 78 blanks, as a line.
    void show_stars(unsigned count);
    void erase_star();
    void close_stars();

    // Waits for the next input, pending screen output written out first;
    // `wait_ms` 0 or more: a pause when no byte came within it. After the
    // input ended or failed, every call gives `end`.
    ConsoleInput read_input(int wait_ms = -1);

private:
    // Each system's way over the end of a row (false: the plain one will
    // do): after stars were shown, after stars_ went down by one, closing.
    void stars_shown();
    bool erase_in_place();
    bool blank_star_rows();

    unsigned width_ = 0;  // the terminal's columns; 0: not known
    unsigned stars_ = 0;
    unsigned most_stars_ = 0;   // the most shown at once: the rows to blank
    bool after_erase_ = false;  // the cursor stands on the place of the next star

    bool ready_ = false;
    bool terminal_ = false;
    bool ended_ = false;
    ConsoleState state_;
};

}  // namespace platform
