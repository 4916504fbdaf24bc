// The self-test of the block function and its speed report: random trials
// that count how many result bits change when one bit of the block, and
// then the same bit of the key, is flipped, written to "quelm.rpt" in the
// current folder, followed by a timed run of the block function whose
// rate goes to the report and to the screen.
#pragma once

namespace diag {

inline constexpr unsigned SELF_TEST_TRIALS = 10000;

// Always returns. A report that cannot be opened is said on the screen;
// the trials and the speed measurement run all the same.
void run_self_test();

}  // namespace diag
