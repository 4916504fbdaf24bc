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

class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        now_ns = 1'000'000'000;
        shown.clear();
    }
    ProgressLine line(bool verbose, bool terminal) {
        return ProgressLine("encrypted", verbose, terminal, test_clock, test_screen);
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
    progress.settle();  // the true count before the line goes on
    EXPECT_EQ(shown, count(100) + count(300) + count(400));
    progress.settle();  // already shown
    EXPECT_EQ(shown, count(100) + count(300) + count(400));
}

TEST_F(Progress, ElsewhereOnlyTheLastCount) {
    ProgressLine progress = line(true, false);
    for (std::uint64_t n = 1; n <= 50; ++n) {
        now_ns += PROGRESS_INTERVAL_NS;
        progress.advance(n * 16384);
    }
    EXPECT_EQ(shown, "");
    progress.settle();
    EXPECT_EQ(shown, count(50 * 16384));
}

TEST_F(Progress, NothingWithoutBytesOrWhenSilent) {
    ProgressLine none = line(true, true);
    none.settle();
    EXPECT_EQ(shown, "") << "an empty file shows no count";

    ProgressLine silent = line(false, true);
    silent.advance(100);
    now_ns += PROGRESS_INTERVAL_NS;
    silent.advance(200);
    silent.settle();
    EXPECT_EQ(shown, "");
}

}  // namespace
