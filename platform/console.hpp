// The console of the pass-phrase entry: where its keys come from and where
// its prompt and stars go.
//
// The entry belongs to the controlling terminal (/dev/tty), whatever
// standard input and output are: a script's pipe or a log file never
// takes a pass phrase or hides the prompt. A process with no controlling
// terminal at all (cron, setsid, a service) has no console: nobody is
// there to type, so no key is read and nothing is shown.
//
// A key is one code: 0..255 for a key with a character code, and
// TWO_PART_KEY + its second code for a key without one (a cursor or
// function key), as the PC keyboard gives them; the terminal's bytes are
// decoded (terminal_keys.hpp).
#pragma once

#include <cstdint>

// This system's own part: where the keys come from and go, and those
// taken from the system but not yet read.
#ifdef _WIN32
#include "platform/console_state_windows.hpp"
#else
#include "platform/console_state_posix.hpp"
#endif
#include "platform/terminal_keys.hpp"

namespace platform {

// read_key's value when the input ended or could not be read; every later
// read gives it too.
inline constexpr int KEY_END = -1;

// Holds the console for one entry. While it lives on a terminal, the
// terminal shows nothing of what is typed, does no line editing, turns no
// key into a signal and passes Enter as 13; line ends on output still
// show as line ends. When it goes, keys typed but not read are discarded
// (they would reach the shell, in clear), then the terminal's settings
// come back. The same happens when a signal whose default action ends the
// process arrives meanwhile; a stop signal (SIGTSTP, SIGTTIN, SIGTTOU)
// puts the settings back while the process is stopped and takes the
// terminal again when it goes on in the foreground. Only one may exist at
// a time.
//
// Windows: the console (CONIN$ and CONOUT$, whatever the standard handles
// are), its input mode without echo, line input or Ctrl-C processing, and
// FlushConsoleInputBuffer when the entry ends; a process without a console
// has none.
class Console {
public:
    // Opens the controlling terminal, if there is one.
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

    // The entry's stars: `count` more shown, the last one erased, and the
    // closing line, which blanks every star and moves on to the next
    // line. The stars start at the beginning of a line. On a terminal of
    // known width they may take several rows: an erase goes back over
    // the end of a row and the closing line blanks every row they took
    // (POSIX: cursor movements of the terminal's; Windows: the console's
    // own positions). Otherwise "*", "\b \b" and a carriage return with
    // 78 blanks, as a line.
    void show_stars(unsigned count);
    void erase_star();
    void close_stars();

    // Waits for the next key and returns its code (0..511), or KEY_END.
    // Pending screen output is written out before it waits.
    int read_key();

private:
    bool refill();

    // The rows of stars on a terminal of `width_` columns (0: not known).
    unsigned width_ = 0;
    unsigned stars_ = 0;
    unsigned most_stars_ = 0;  // the most shown at once: the rows to blank
    bool after_erase_ = false;  // the cursor stands on the place of the next star

    bool ready_ = false;
    bool terminal_ = false;
    bool ended_ = false;
    ConsoleState state_;
};

}  // namespace platform
