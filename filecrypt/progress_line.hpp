// The running count of bytes done. On a terminal it overwrites itself on
// one screen line; drawing a count costs far more than a piece of work
// does, so a terminal gets a count at most about ten times a second.
// Output that is not a terminal (a log, a pipe) gets only the last count,
// as a plain line ("40000 bytes encrypted."), so a log can be searched
// for it. Whatever was skipped, the line ends with the true count. Above
// the count goes the heading that names the files.
//
// On a terminal, while the input's size is known and not yet reached, a
// count also says how far the run is ("40000 bytes encrypted (12 %)"),
// and on a long run the time it will still take; the count the line ends
// with is the plain one.
#pragma once

#include <cstddef>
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

    // The input holds `total` bytes: later counts on a terminal say which
    // share of it is done. The time left is reckoned from this call on.
    void expect_total(std::uint64_t total);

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
    // On a terminal, `final` shows the plain count even where the share
    // would be shown.
    void show_count(bool final);
    void end_line();

    Direction direction_;
    const char* count_format_;  // the direction's count and share forms
    const char* share_format_;
    bool verbose_;
    bool terminal_;
    Clock clock_;
    Show show_;
    std::uint64_t done_ = 0;
    std::uint64_t shown_ = 0;
    bool any_shown_ = false;
    bool ended_ = false;
    std::uint64_t shown_at_ = 0;
    std::size_t shown_width_ = 0;  // the characters the last count took on the terminal
    bool shown_share_ = false;     // the last count showed the share done
    bool total_known_ = false;
    std::uint64_t total_ = 0;
    std::uint64_t started_at_ = 0;  // when the total became known
};

// "P %" of `total` done, with ", M:SS left" (or H:MM:SS) once the run has
// taken LEFT_AFTER_NS, the rest being reckoned at the pace so far (not
// when that comes to LEFT_MOST_S or more); into `text`, which it returns.
// For done below total, which is above 0.
inline constexpr std::uint64_t LEFT_AFTER_NS = 5'000'000'000;
inline constexpr double LEFT_MOST_S = 100.0 * 3600;
const char* share_done(char* text, std::size_t size, std::uint64_t done, std::uint64_t total,
                       std::uint64_t elapsed_ns);

}  // namespace filecrypt
