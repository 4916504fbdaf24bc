#include "filecrypt/progress_line.hpp"

#include <cstdio>

#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace filecrypt {

ProgressLine::ProgressLine(Direction direction, bool verbose, bool terminal)
    : ProgressLine(direction, verbose, terminal, platform::monotonic_nanoseconds,
                   platform::out_text) {}

ProgressLine::ProgressLine(Direction direction, bool verbose, bool terminal, Clock clock,
                           Show show)
    : direction_(direction),
      verb_(direction == Direction::encrypt ? "encrypted" : "decrypted"),
      verbose_(verbose),
      terminal_(terminal),
      clock_(clock),
      show_(show) {}

void ProgressLine::heading(const char* in_name, const char* out_name) {
    if (!verbose_) return;
    // Two names of at most 4095 bytes and the words around them.
    char text[2 * 4096 + 32];
    std::snprintf(text, sizeof text, "%s %s to %s\n",
                  direction_ == Direction::encrypt ? "Encrypting" : "Decrypting",
                  platform::ShownName(in_name).text(), platform::ShownName(out_name).text());
    show_(text);
}

void ProgressLine::advance(std::uint64_t bytes_done) {
    done_ = bytes_done;
    if (!verbose_ || !terminal_ || ended_) return;
    std::uint64_t now = clock_();
    if (any_shown_ && now - shown_at_ < PROGRESS_INTERVAL_NS) return;
    show_count();
    shown_at_ = now;
}

void ProgressLine::end_before_error() {
    if (!verbose_ || ended_ || done_ == 0) return;
    if (!any_shown_ || done_ != shown_) show_count();
    end_line();
}

void ProgressLine::finish() {
    if (!verbose_ || ended_) return;
    if (!any_shown_ || done_ != shown_) show_count();
    end_line();
}

void ProgressLine::show_count() {
    char text[64];
    auto count = static_cast<unsigned long long>(done_);
    if (terminal_) {
        // The carriage return lets the next count overwrite this one; the
        // two blanks after it, as the count has always ended there.
        std::snprintf(text, sizeof text, "\r%llu bytes %s.  ", count, verb_);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes %s.", count, verb_);
    }
    show_(text);
    shown_ = done_;
    any_shown_ = true;
}

void ProgressLine::end_line() {
    show_("\n");
    ended_ = true;
}

}  // namespace filecrypt
