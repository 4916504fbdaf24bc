#include "filecrypt/progress_line.hpp"

#include <cstdio>

#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace filecrypt {

ProgressLine::ProgressLine(const char* verb, bool verbose, bool terminal)
    : ProgressLine(verb, verbose, terminal, platform::monotonic_nanoseconds, platform::out_text) {}

ProgressLine::ProgressLine(const char* verb, bool verbose, bool terminal, Clock clock, Show show)
    : verb_(verb), verbose_(verbose), terminal_(terminal), clock_(clock), show_(show) {}

void ProgressLine::advance(std::uint64_t bytes_done) {
    done_ = bytes_done;
    if (!verbose_ || !terminal_) return;
    std::uint64_t now = clock_();
    if (any_shown_ && now - shown_at_ < PROGRESS_INTERVAL_NS) return;
    show_count();
    shown_at_ = now;
}

void ProgressLine::settle() {
    if (verbose_ && done_ != shown_) show_count();
}

void ProgressLine::show_count() {
    // Two blanks after the text, as the count has always ended.
    char text[64];
    std::snprintf(text, sizeof text, "\r%llu bytes %s.  ", static_cast<unsigned long long>(done_),
                  verb_);
    show_(text);
    shown_ = done_;
    any_shown_ = true;
}

}  // namespace filecrypt
