// The console of the pass-phrase entry: where its keys come from and where
// its prompt and stars go. It is the controlling terminal (/dev/tty;
// Windows: CONIN$ and CONOUT$), whatever standard input and output are: a
// script's pipe or a log file never takes a pass phrase or hides the
// prompt. A process without one (cron, setsid, a service) has no console:
// nobody is there to type, so no key is read and nothing is shown.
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

// One input of the console. A terminal gives its bytes as they come, its
// cursor and function keys as sequences for the entry to decode
// (front/terminal_keys.hpp); the Windows console gives keys: 0..255, or
// TWO_PART_KEY + a second code.
struct ConsoleInput {
    enum Kind : std::uint8_t { byte, key, pause, end } kind;
    std::uint16_t code;
};

// Holds the console for one entry. While it lives, the terminal shows
// nothing of what is typed, does no line editing, turns no key into a
// signal and passes Enter as 13; line ends on output still show as line
// ends. When it goes, keys typed but not read are discarded (they would
// reach the shell, in clear), then the terminal's settings come back. The
// same happens when an ending signal arrives meanwhile; a stop signal puts
// the settings back while the process is stopped and takes the terminal
// again when it goes on in the foreground. Only one may exist at a time.
class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // False for a process without a terminal: nothing is shown or read.
    bool is_terminal() const { return terminal_; }
    // False when no key may be read: there is no terminal, or its echo
    // could not be turned off (keys would show).
    bool ready() const { return ready_; }

    // Shows text on the terminal, at once.
    void show(const char* text);

    // The entry's stars, from the start of a line: `count` more, the last
    // one erased, and the closing line, which blanks them all and moves on
    // to the next line. Where the terminal's width is known they may take
    // several rows; otherwise "*", "\b \b" and a carriage return with 78
    // blanks, as a line.
    void show_stars(unsigned count);
    void erase_star();
    void close_stars();

    // Waits for the next input, pending screen output written out first.
    // `wait_ms` 0 or more: a pause when no byte came within that time (a
    // terminal's; the console's keys need none). Once the input has ended
    // or failed, every call gives `end`.
    ConsoleInput read_input(int wait_ms = -1);

private:
    // Each system's way with the stars over the end of a row (false: the
    // plain way will do): after they were shown, after stars_ went down
    // by one, and for the closing line.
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
