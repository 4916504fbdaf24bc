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
