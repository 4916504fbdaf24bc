// The self-test of the block function and its speed report.
#pragma once

namespace diag {

void run_self_test();

}  // namespace diag
