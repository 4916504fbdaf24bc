// The running count of bytes done, overwriting itself on one screen line.
// Drawing a count costs far more than a piece of work does, so a terminal
// gets a count at most about ten times a second, and output that is not
// a terminal (a log, a pipe) gets only the last one. Whatever was
// skipped, settle() shows the true count before the line goes on.
#pragma once

#include <cstdint>

namespace filecrypt {

// The least time between two counts on a terminal.
inline constexpr std::uint64_t PROGRESS_INTERVAL_NS = 100'000'000;

class ProgressLine {
public:
    using Clock = std::uint64_t (*)();        // nanoseconds, never stepping back
    using Show = void (*)(const char* text);  // writes the text to the screen

    // `verb`: "encrypted" or "decrypted". Nothing is shown unless `verbose`.
    ProgressLine(const char* verb, bool verbose, bool terminal);
    // The same with another clock and screen, for tests.
    ProgressLine(const char* verb, bool verbose, bool terminal, Clock clock, Show show);

    // `bytes_done` bytes are written. On a terminal the first count shows
    // at once, later ones once the interval has passed since the last.
    void advance(std::uint64_t bytes_done);

    // Shows the count of the bytes done unless it is the one on the
    // screen: before an error message and before the closing line end.
    // Nothing while no byte was done.
    void settle();

private:
    void show_count();

    const char* verb_;
    bool verbose_;
    bool terminal_;
    Clock clock_;
    Show show_;
    std::uint64_t done_ = 0;
    std::uint64_t shown_ = 0;
    bool any_shown_ = false;
    std::uint64_t shown_at_ = 0;
};

}  // namespace filecrypt
