// The fixture of the end-to-end tests: a scratch folder of the test's
// own, in which the program runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"

namespace testing_support {

class ProgramTest : public ::testing::Test {
protected:
    // Runs the program in the scratch folder (whatever options.cwd says).
    RunResult quelm(const std::vector<std::string>& args, RunOptions options = {}) const {
        options.cwd = dir.path();
        return run_quelm(args, options);
    }
    // The names in the scratch folder, sorted.
    std::vector<std::string> files() const { return dir.names(); }

    TempDir dir;
};

}  // namespace testing_support
