// The self-test's report where a preloaded library makes the disk fail:
// a report that cannot be written whole must leave the old one.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/expected.hpp"
#include "support/program.hpp"

namespace {

using namespace testing_support;

// The rate differs from run to run, so just its digits are left open; regex_match below must cover
// all of standard output, so any extra text there fails the test.
const std::regex RATE_LINES("[0-9]+ bytes encrypted per second\\.\n\n");
const std::string CANT_OPEN_REPORT = named("CANT_OPEN", "quelm.rpt");

class SelfTest : public ProgramTest {
protected:
    std::string report() const { return read_file(dir.file("quelm.rpt")); }
};

TEST_F(SelfTest, ReportNotWrittenWholeLeavesTheOldOne) {
    struct Case {
        const char* what;
        EnvChanges env;
        std::string reason;
    } cases[] = {
        {"a full disk before the first byte",
         {{"LD_PRELOAD", FILE_FAULTS_LIBRARY}, {"QUELM_TEST_FULL_AFTER", "0"}}, NO_SPACE},
        {"a disk that fills half way",
         {{"LD_PRELOAD", FILE_FAULTS_LIBRARY}, {"QUELM_TEST_FULL_AFTER", "25000"}}, NO_SPACE},
        {"a disk that fills at the rate line",
         {{"LD_PRELOAD", FILE_FAULTS_LIBRARY}, {"QUELM_TEST_FULL_AFTER", "60015"}}, NO_SPACE},
        {"a failing flush to disk", {{"LD_PRELOAD", FAIL_FSYNC_LIBRARY}}, INPUT_OUTPUT_ERROR},
    };
    const std::string old = "an old report\n";
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so a report damaged in one case cannot decide the result of
        // the next.
        write_file(dir.file("quelm.rpt"), old);
        RunOptions failing;
        // This assignment replaces the whole environment set, so ASAN_OPTIONS has to be added
        // after it or it would be lost.
        failing.env = c.env;
        // A sanitizer runtime must otherwise come first among the libraries.
        failing.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        RunResult r = quelm({"/T"}, failing);
        // A report that cannot be saved does not fail the run: the rate still goes to standard
        // output and the reason to standard error.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, CANT_OPEN_REPORT + c.reason);
        EXPECT_TRUE(std::regex_match(r.out, RATE_LINES)) << "'" << r.out << "'";
        EXPECT_EQ(report(), old);
        // Comparing the full list of names also catches a partly written file left beside the old
        // report.
        EXPECT_EQ(files(), std::vector<std::string>{"quelm.rpt"}) << "the new report is gone";
    }
}

}  // namespace
