#include "filecrypt/progress_line.hpp"

#include <cmath>
#include <cstdio>

#include "base/messages.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace filecrypt {

ProgressLine::ProgressLine(Direction direction, bool verbose, bool terminal)
    : ProgressLine(direction, verbose, terminal, platform::monotonic_nanoseconds,
                   platform::out_text) {}

ProgressLine::ProgressLine(Direction direction, bool verbose, bool terminal, Clock clock,
                           Show show)
    : direction_(direction),
      count_format_(direction == Direction::encrypt ? base::msg::ENCRYPTED_COUNT
                                                    : base::msg::DECRYPTED_COUNT),
      share_format_(direction == Direction::encrypt ? base::msg::ENCRYPTED_SHARE
                                                    : base::msg::DECRYPTED_SHARE),
      verbose_(verbose),
      terminal_(terminal),
      clock_(clock),
      show_(show) {}

void ProgressLine::heading(const char* in_name, const char* out_name) {
    if (!verbose_) return;
    // Two names of at most 4095 bytes and the words around them.
    char text[2 * 4096 + 32];
    std::snprintf(text, sizeof text,
                  direction_ == Direction::encrypt ? base::msg::ENCRYPTING : base::msg::DECRYPTING,
                  platform::ShownName(in_name, platform::Stream::out).text(),
                  platform::ShownName(out_name, platform::Stream::out).text());
    show_(text);
    show_("\n");
}

void ProgressLine::expect_total(std::uint64_t total) {
    total_known_ = true;
    total_ = total;
    started_at_ = clock_();
}

void ProgressLine::advance(std::uint64_t bytes_done) {
    done_ = bytes_done;
    if (!verbose_ || !terminal_ || ended_) return;
    std::uint64_t now = clock_();
    if (any_shown_ && now - shown_at_ < PROGRESS_INTERVAL_NS) return;
    show_count(false);
    shown_at_ = now;
}

void ProgressLine::end_before_error() {
    if (!verbose_ || ended_ || done_ == 0) return;
    if (!any_shown_ || done_ != shown_) show_count(false);
    end_line();
}

void ProgressLine::finish() {
    if (!verbose_ || ended_) return;
    // The input has ended: the count it closes with is the plain one.
    if (!any_shown_ || done_ != shown_ || shown_share_) show_count(true);
    end_line();
}

void ProgressLine::show_count(bool final) {
    char text[160];
    auto count = static_cast<unsigned long long>(done_);
    if (!terminal_) {
        std::snprintf(text, sizeof text, count_format_, count);
        show_(text);
        shown_ = done_;
        any_shown_ = true;
        return;
    }
    // The carriage return lets the next count overwrite this one; the two
    // blanks after it, as the count has always ended there. Once the size
    // is reached (or passed: the file grew) the plain count stands.
    int length;
    shown_share_ = !final && total_known_ && done_ < total_;
    text[0] = '\r';
    if (shown_share_) {
        char share[64];
        length = std::snprintf(text + 1, sizeof text - 3, share_format_, count,
                               share_done(share, sizeof share, done_, total_,
                                          clock_() - started_at_));
    } else {
        length = std::snprintf(text + 1, sizeof text - 3, count_format_, count);
    }
    // Blanks over what a longer count before it left on the line; the
    // width is that of the text after the carriage return, with its two
    // blanks.
    auto width = static_cast<std::size_t>(length > 0 ? length : 0);
    if (width > sizeof text - 4) width = sizeof text - 4;
    text[++width] = ' ';
    text[++width] = ' ';
    if (width + 2 > sizeof text) width = sizeof text - 2;
    while (width < shown_width_ && width + 2 < sizeof text) text[++width] = ' ';
    text[width + 1] = '\0';
    shown_width_ = width;
    show_(text);
    shown_ = done_;
    any_shown_ = true;
}

const char* share_done(char* text, std::size_t size, std::uint64_t done, std::uint64_t total,
                       std::uint64_t elapsed_ns) {
    // Floored, so 100 % is never shown before the end; the product would
    // overflow only past 184 PB.
    std::uint64_t percent = total <= UINT64_MAX / 100 ? done * 100 / total : done / (total / 100);
    if (percent > 99) percent = 99;
    auto shown_percent = static_cast<unsigned long long>(percent);
    if (elapsed_ns < LEFT_AFTER_NS || done == 0) {
        std::snprintf(text, size, base::msg::SHARE, shown_percent);
        return text;
    }
    // The rest at the pace so far, in whole seconds, rounded up; as a
    // double, since the product of nanoseconds and bytes overflows.
    double left_s = std::ceil(static_cast<double>(elapsed_ns) / 1e9 *
                              static_cast<double>(total - done) / static_cast<double>(done));
    if (left_s >= LEFT_MOST_S) {
        // Too far off to be worth a figure.
        std::snprintf(text, size, base::msg::SHARE, shown_percent);
        return text;
    }
    auto left = static_cast<unsigned long long>(left_s);
    if (left >= 3600) {
        std::snprintf(text, size, base::msg::SHARE_LEFT_HOURS, shown_percent, left / 3600,
                      left / 60 % 60, left % 60);
    } else {
        std::snprintf(text, size, base::msg::SHARE_LEFT, shown_percent, left / 60, left % 60);
    }
    return text;
}

void ProgressLine::end_line() {
    show_("\n");
    ended_ = true;
}

}  // namespace filecrypt
