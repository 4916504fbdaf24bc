// The progress line with a clock and a screen of the test's: how often it
// draws, and that what it shows last is the true count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "filecrypt/progress_line.hpp"

namespace {

using filecrypt::PROGRESS_INTERVAL_NS;
using filecrypt::ProgressLine;

std::uint64_t now_ns = 0;
std::string shown;

std::uint64_t test_clock() { return now_ns; }
void test_screen(const char* text) { shown += text; }

std::string count(std::uint64_t n) { return "\r" + std::to_string(n) + " bytes encrypted.  "; }
// Off a terminal: a plain line, no carriage return, no trailing blanks.
std::string line_of(std::uint64_t n) { return std::to_string(n) + " bytes encrypted.\n"; }

class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        now_ns = 1'000'000'000;
        shown.clear();
    }
    ProgressLine line(bool verbose, bool terminal) {
        return ProgressLine(filecrypt::Direction::encrypt, verbose, terminal, test_clock,
                            test_screen);
    }
};

TEST_F(Progress, OnATerminalAtMostOnceAnInterval) {
    ProgressLine progress = line(true, true);
    progress.advance(100);  // the first at once
    EXPECT_EQ(shown, count(100));
    now_ns += PROGRESS_INTERVAL_NS - 1;
    progress.advance(200);  // too soon
    EXPECT_EQ(shown, count(100));
    now_ns += 1;
    progress.advance(300);  // the interval is over
    EXPECT_EQ(shown, count(100) + count(300));
    now_ns += PROGRESS_INTERVAL_NS / 2;
    progress.advance(400);
    progress.finish();  // the true count, then the line end
    EXPECT_EQ(shown, count(100) + count(300) + count(400) + "\n");
    progress.finish();  // once only
    EXPECT_EQ(shown, count(100) + count(300) + count(400) + "\n");
}

TEST_F(Progress, ElsewhereOnlyTheLastCountAsAPlainLine) {
    ProgressLine progress = line(true, false);
    for (std::uint64_t n = 1; n <= 50; ++n) {
        now_ns += PROGRESS_INTERVAL_NS;
        progress.advance(n * 16384);
    }
    EXPECT_EQ(shown, "");
    progress.finish();
    EXPECT_EQ(shown, line_of(50 * 16384));
}

// An error message after a count starts a line of its own.
TEST_F(Progress, BeforeAnErrorTheCountLineEnds) {
    struct Case {
        const char* name;
        bool terminal;
        bool count_on_screen;  // the last count was drawn before the error
        std::string expected;
    } cases[] = {
        {"terminal, count drawn", true, true, count(196608) + "\n"},
        {"terminal, count skipped", true, false, count(100) + count(196608) + "\n"},
        {"not a terminal", false, false, line_of(196608)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ProgressLine progress = line(true, c.terminal);
        if (!c.count_on_screen) progress.advance(100);
        progress.advance(196608);  // drawn at once only when first
        if (c.count_on_screen) {
            EXPECT_EQ(shown, count(196608));
        }
        progress.end_before_error();
        EXPECT_EQ(shown, c.expected);
        progress.finish();  // the line is over: nothing more
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(Progress, EmptyInputSaysZero) {
    ProgressLine off = line(true, false);
    off.finish();
    EXPECT_EQ(shown, "0 bytes encrypted.\n");
    shown.clear();
    ProgressLine on = line(true, true);
    on.finish();
    EXPECT_EQ(shown, count(0) + "\n");
}

TEST_F(Progress, NothingBeforeAnErrorWithoutBytesOrWhenSilent) {
    for (bool terminal : {true, false}) {
        ProgressLine none = line(true, terminal);
        none.end_before_error();
        EXPECT_EQ(shown, "") << "no count line to end";
    }

    ProgressLine silent = line(false, true);
    silent.advance(100);
    now_ns += PROGRESS_INTERVAL_NS;
    silent.advance(200);
    silent.end_before_error();
    silent.finish();
    EXPECT_EQ(shown, "");
}

// On a terminal, with the input's size known, a count says how far the
// run is until the size is reached; the count the line ends with is the
// plain one, with blanks over the longer text before it.
TEST_F(Progress, OnATerminalTheShareDoneOfAKnownSize) {
    ProgressLine progress = line(true, true);
    progress.expect_total(1000);
    progress.advance(5);  // the first at once
    EXPECT_EQ(shown, "\r5 bytes encrypted (0 %)  ");
    now_ns += PROGRESS_INTERVAL_NS;
    progress.advance(999);  // floored: 100 % only once all is done
    EXPECT_EQ(shown, "\r5 bytes encrypted (0 %)  \r999 bytes encrypted (99 %)  ");
    shown.clear();
    now_ns += PROGRESS_INTERVAL_NS;
    progress.advance(1000);
    // The plain count, and blanks to the width of the one before.
    EXPECT_EQ(shown, count(1000) + std::string(5, ' '));
    shown.clear();
    progress.finish();
    EXPECT_EQ(shown, "\n");
}

TEST_F(Progress, TheLastCountIsPlainWhateverWasSkipped) {
    struct Case {
        const char* name;
        std::uint64_t total;
        std::uint64_t last;  // the count at the end, drawn at once after a first one
        bool drawn;          // the interval was over when it came
        std::string expected;
    } cases[] = {
        {"skipped, then the end", 100, 100, false,
         "\r10 bytes encrypted (10 %)  " + count(100) + "     "},
        {"drawn at the end", 100, 100, true, "\r10 bytes encrypted (10 %)  " + count(100) + "     "},
        // The input ended short of the size it had: plain all the same.
        {"ended before its size", 100, 50, true,
         "\r10 bytes encrypted (10 %)  \r50 bytes encrypted (50 %)  " + count(50) + "      "},
        // It grew: past its size the count is plain.
        {"grew past its size", 100, 150, true, "\r10 bytes encrypted (10 %)  " + count(150) + "     "},
        {"size zero", 0, 10, true, count(10) + count(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ProgressLine progress = line(true, true);
        progress.expect_total(c.total);
        progress.advance(10);
        if (c.drawn) now_ns += PROGRESS_INTERVAL_NS;
        progress.advance(c.last);
        progress.finish();
        EXPECT_EQ(shown, c.expected + "\n");
    }
}

// Off a terminal nothing of the share shows.
TEST_F(Progress, ElsewhereTheSizeChangesNothing) {
    ProgressLine progress = line(true, false);
    progress.expect_total(1000);
    for (std::uint64_t n = 100; n <= 500; n += 100) {
        now_ns += PROGRESS_INTERVAL_NS;
        progress.advance(n);
    }
    progress.end_before_error();
    EXPECT_EQ(shown, line_of(500));
}

// Before an error the count still says how far the run came.
TEST_F(Progress, BeforeAnErrorTheShareStays) {
    ProgressLine progress = line(true, true);
    progress.expect_total(400);
    progress.advance(100);
    progress.advance(300);  // too soon to be drawn
    progress.end_before_error();
    EXPECT_EQ(shown, "\r100 bytes encrypted (25 %)  \r300 bytes encrypted (75 %)  \n");
}

TEST(ShareDone, PercentAndTimeLeft) {
    constexpr std::uint64_t S = 1'000'000'000;
    struct Case {
        std::uint64_t done, total, elapsed_ns;
        const char* text;
    } cases[] = {
        {0, 10, 0, "0 %"},
        {1, 3, 0, "33 %"},
        {2, 3, 0, "66 %"},
        {99, 100, 0, "99 %"},
        {999'999, 1'000'000, 0, "99 %"},
        // The product with 100 would overflow: the same share all the same.
        {UINT64_MAX / 2, UINT64_MAX - 1, 0, "50 %"},
        {UINT64_MAX - 2, UINT64_MAX - 1, 0, "99 %"},
        // The time left only once the run has taken LEFT_AFTER_NS.
        {50, 100, filecrypt::LEFT_AFTER_NS - 1, "50 %"},
        {50, 100, 5 * S, "50 %, 0:05 left"},
        {25, 100, 20 * S, "25 %, 1:00 left"},
        {10, 100, 7 * S, "10 %, 1:03 left"},
        // Rounded up to the next whole second.
        {3, 4, 5 * S + 1, "75 %, 0:02 left"},
        {1, 100, 40 * S, "1 %, 1:06:00 left"},
        // 100 hours or more: no figure.
        {1, 100'000, 5 * S, "0 %"},
        {0, 100, 10 * S, "0 %"},
    };
    for (const auto& c : cases) {
        char text[64];
        EXPECT_STREQ(filecrypt::share_done(text, sizeof text, c.done, c.total, c.elapsed_ns), c.text)
            << c.done << " of " << c.total << " after " << c.elapsed_ns << " ns";
    }
}

// The time left is reckoned from when the size became known.
TEST_F(Progress, TimeLeftOnALongRun) {
    ProgressLine progress = line(true, true);
    progress.expect_total(1000);
    now_ns += 10 * 1'000'000'000ull;
    progress.advance(250);
    EXPECT_EQ(shown, "\r250 bytes encrypted (25 %, 0:30 left)  ");
}

// The heading and the count that closes under it tell the same direction.
TEST_F(Progress, HeadingNamesTheFilesAboveTheCount) {
    ProgressLine decrypting(filecrypt::Direction::decrypt, true, false, test_clock, test_screen);
    decrypting.heading("in.enc", "out.txt");
    decrypting.advance(5);
    decrypting.finish();
    EXPECT_EQ(shown, "Decrypting in.enc to out.txt\n5 bytes decrypted.\n");

    shown.clear();
    line(true, false).heading("a", "b");
    EXPECT_EQ(shown, "Encrypting a to b\n");

    shown.clear();
    line(false, true).heading("a", "b");  // silent
    EXPECT_EQ(shown, "");
}

}  // namespace
