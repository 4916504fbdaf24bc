// The running count of bytes done. On a terminal it overwrites itself on
// one screen line; drawing a count costs far more than a piece of work
// does, so a terminal gets a count at most about ten times a second.
// Output that is not a terminal (a log, a pipe) gets only the last count,
// as a plain line ("40000 bytes encrypted."), so a log can be searched
// for it. Whatever was skipped, the line ends with the true count. Above
// the count goes the heading that names the files.
#pragma once

#include <cstdint>

#include "filecrypt/piece.hpp"

namespace filecrypt {

// The least time between two counts on a terminal.
inline constexpr std::uint64_t PROGRESS_INTERVAL_NS = 100'000'000;

class ProgressLine {
public:
    using Clock = std::uint64_t (*)();        // nanoseconds, never stepping back
    using Show = void (*)(const char* text);  // writes the text to the screen

    // Nothing is shown unless `verbose`.
    ProgressLine(Direction direction, bool verbose, bool terminal);
    // The same with another clock and screen, for tests.
    ProgressLine(Direction direction, bool verbose, bool terminal, Clock clock, Show show);

    // "Encrypting IN to OUT" (or "Decrypting") as a line, with the names as
    // the screen may show them; before anything else of the run's work.
    void heading(const char* in_name, const char* out_name);

    // `bytes_done` bytes are written. On a terminal the first count shows
    // at once, later ones once the interval has passed since the last.
    void advance(std::uint64_t bytes_done);

    // Before an error message: the count of the bytes done, unless it is
    // the one on the screen, and a line end, so that the message starts a
    // line of its own. Nothing while no byte was done.
    void end_before_error();

    // The run is over: the final count, 0 for an empty input, and the
    // line end.
    void finish();

private:
    void show_count();
    void end_line();

    Direction direction_;
    const char* verb_;  // "encrypted" or "decrypted"
    bool verbose_;
    bool terminal_;
    Clock clock_;
    Show show_;
    std::uint64_t done_ = 0;
    std::uint64_t shown_ = 0;
    bool any_shown_ = false;
    bool ended_ = false;
    std::uint64_t shown_at_ = 0;
};

}  // namespace filecrypt
