// The self-test through the built program: the report file "quelm.rpt",
// the rate line on the screen, and how the run goes on after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cipher/cipher_block.hpp"
#include "diag/random.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"

namespace {

using namespace testing_support;

// Runs the built program with /T and checks what it prints and what it leaves in the fixture's
// folder. expect_report_shape takes the rate line from the screen, compares it with the copy in
// the report and adds up the report's columns again. One test goes further and recomputes the
// trials with expected_trials, for the clock seeds the run can have used. The failure tests put
// something in the way of the report and check that the refusal comes ahead of the rate line and
// that the status stays 0.
const std::regex RATE_LINES("[0-9]+ bytes encrypted per second\\.\n\n");
const std::string CANT_OPEN = "Can't open quelm.rpt\n";

// Splits at newlines and drops them. An empty line is kept, so "a\n\n" gives "a" and "", while a
// closing newline adds no further entry.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));  // unterminated tail
    return lines;
}

// Pads to two places, so 7 and 31 give " 7 31". Two is the least width, not a limit: the six-digit
// sums of the totals line come out whole.
std::string two_columns(unsigned long left, unsigned long right) {
    char text[64];
    std::snprintf(text, sizeof text, "%2lu %2lu", left, right);
    return text;
}

// The trial lines and the totals line a run seeded with `seed` writes,
// worked out here step by step from the generator and the block function.
std::vector<std::string> expected_trials(std::uint16_t seed) {
    diag::random_seed(seed);
    std::vector<std::string> lines;
    unsigned long block_sum = 0, key_sum = 0;
    for (int t = 0; t < 10000; ++t) {
        std::uint8_t key[8], block[8];
        // Key and block bytes are drawn in turn, key first. The generator yields one sequence, so
        // filling the whole key before the block would give other trials from the same seed.
        for (int i = 0; i < 8; ++i) {
            key[i] = diag::random_byte();
            block[i] = diag::random_byte();
        }
        // The flipped bit moves one place per trial, from the top bit of byte 0 to the low bit of
        // byte 7, and starts over after 64. Trial 77 has 77 % 64 = 13, hence byte 1 and 0x80 >> 5
        // = 0x04, the same bit as trial 13.
        int byte = (t % 64) / 8;
        auto bit = static_cast<std::uint8_t>(0x80 >> (t % 8));
        std::uint8_t base[8], block_flip[8], key_flip[8];
        cipher::cipher_block(block, key, base);
        block[byte] ^= bit;
        cipher::cipher_block(block, key, block_flip);
        // The block keeps its flipped bit here, so the key's effect is measured against block_flip
        // and not against base.
        key[byte] ^= bit;
        cipher::cipher_block(block, key, key_flip);
        unsigned block_changes = 0, key_changes = 0;
        for (int i = 0; i < 8; ++i) {
            block_changes += std::popcount(static_cast<unsigned>(base[i] ^ block_flip[i]));
            key_changes += std::popcount(static_cast<unsigned>(block_flip[i] ^ key_flip[i]));
        }
        block_sum += block_changes;
        key_sum += key_changes;
        lines.push_back(two_columns(block_changes, key_changes));
    }
    lines.push_back("-- --");
    lines.push_back(two_columns(block_sum, key_sum));
    return lines;
}

class SelfTest : public ProgramTest {
protected:
    std::string report() const { return read_file(dir.file("quelm.rpt")); }

    // The report of a finished run whose screen showed `rate_lines`.
    void expect_report_shape(const std::string& rate_lines) {
        std::string text = report();
        // 10000 trials, the separator, the totals, the rate and an empty line make 10004. This
        // also rules out an empty text before back() is called. A failed ASSERT leaves this helper
        // only; the calling test goes on.
        ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 10004);
        ASSERT_EQ(text.back(), '\n');
        std::vector<std::string> lines = split_lines(text);
        ASSERT_EQ(lines.size(), 10004u);

        const std::regex trial_line("[ 0-9][0-9] [ 0-9][0-9]");
        unsigned long block_sum = 0, key_sum = 0;
        for (int t = 0; t < 10000; ++t) {
            const std::string& line = lines[t];
            ASSERT_EQ(line.size(), 5u) << "line " << t + 1 << ": '" << line << "'";
            ASSERT_TRUE(std::regex_match(line, trial_line)) << "line " << t + 1 << ": '" << line << "'";
            // The pattern guarantees a digit in the second place of both columns, so stoul finds a
            // number after skipping a leading blank: " 7 31" gives 7 and 31.
            unsigned long block_changes = std::stoul(line.substr(0, 2));
            unsigned long key_changes = std::stoul(line.substr(3, 2));
            ASSERT_LE(block_changes, 64u) << "line " << t + 1;
            ASSERT_LE(key_changes, 64u) << "line " << t + 1;
            block_sum += block_changes;
            key_sum += key_changes;
        }
        EXPECT_EQ(lines[10000], "-- --");
        EXPECT_EQ(lines[10001], two_columns(block_sum, key_sum));
        // The rate differs from run to run, so the report is held to the figure the screen showed.
        // split_lines took the newlines off, hence they are added back.
        EXPECT_EQ(lines[10002] + "\n\n", rate_lines);
        EXPECT_EQ(lines[10003], "");

        // One flipped input bit changes about half of the 64 result bits.
        EXPECT_GT(block_sum, 31u * 10000);
        EXPECT_LT(block_sum, 33u * 10000);
        EXPECT_GT(key_sum, 31u * 10000);
        EXPECT_LT(key_sum, 33u * 10000);
    }
};

TEST_F(SelfTest, AloneShowsOnlyTheRateAndWritesOnlyTheReport) {
    const std::vector<std::vector<std::string>> cases = {
        {"/T"},
        {"/T", "in.txt"},          // a name without /E or /D is not used
        {"/T", "/S"},              // the rate line is shown in silent mode too
        {"/S", "/T", "/Pphrase1"}, // no pass phrase message either
        {"/T", "in.txt", "/Kno-such-key"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        // Without this, the report of the preceding case would satisfy the checks even if the
        // present run wrote none. Removing a missing file is no error, so the first round passes
        // too.
        std::filesystem::remove(dir.file("quelm.rpt"));
        RunResult r = quelm(args);
        EXPECT_EQ(r.status, 0) << shown;
        EXPECT_TRUE(std::regex_match(r.out, RATE_LINES)) << shown << "'" << r.out << "'";
        EXPECT_EQ(files(), std::vector<std::string>{"quelm.rpt"}) << shown;
        expect_report_shape(r.out);
    }
}

TEST_F(SelfTest, ReportHoldsTheTrialsOfTheClockSeed) {
    std::time_t before = std::time(nullptr);
    RunResult r = quelm({"/T"});
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines = split_lines(report());
    ASSERT_EQ(lines.size(), 10004u);
    lines.resize(10002);

    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        // The run read the clock somewhere between the two readings, so each second from before to
        // after is tried. The low 16 bits are the seed: 1700000000 is 0x6553F100 and gives 0xF100.
        // A candidate costs 30000 block encryptions, hence the stop at the first match.
        matched = lines == expected_trials(static_cast<std::uint16_t>(t & 0xFFFF));
    }
    EXPECT_TRUE(matched) << "no seed from " << before << " to " << after
                         << " gives these trials; first line '" << lines[0] << "'";
}

TEST_F(SelfTest, ReportReplacesAnExistingOne) {
    // At 300001 bytes the old file is far longer than the new report of about 60000, so writing
    // over it without cutting it would leave a tail of x, a letter that a right report does not
    // contain.
    write_file(dir.file("quelm.rpt"), std::string(300000, 'x') + "\n");
    RunResult r = quelm({"/T"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(report().find('x'), std::string::npos);
    expect_report_shape(r.out);
}

// The report is made under a new name and renamed into place: a link
// named quelm.rpt is replaced, never followed, and a special file is
// never opened (a FIFO would block the run for good).
TEST_F(SelfTest, ReportReplacesALinkOrASpecialFileNotWhatItLeadsTo) {
    write_file(dir.file("precious"), "precious");
    struct Case {
        const char* what;
        void (*make)(const TempDir& dir);
    } cases[] = {
        {"a link to a file", [](const TempDir& d) {
             std::filesystem::create_symlink("precious", d.file("quelm.rpt"));
         }},
        {"a dangling link", [](const TempDir& d) {
             std::filesystem::create_symlink("nowhere", d.file("quelm.rpt"));
         }},
        {"a FIFO", [](const TempDir& d) { ::mkfifo(d.file("quelm.rpt").c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the entry itself, not what a link leads to. The name must be free, as
        // creating a link over an existing entry throws.
        std::filesystem::remove(dir.file("quelm.rpt"));
        c.make(dir);
        RunResult r = quelm({"/T"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_match(r.out, RATE_LINES)) << "'" << r.out << "'";
        // symlink_status looks at the entry without following it; plain status would accept a link
        // that leads to a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(dir.file("quelm.rpt"))));
        expect_report_shape(r.out);
        EXPECT_EQ(read_file(dir.file("precious")), "precious");
        EXPECT_EQ(files(), (std::vector<std::string>{"precious", "quelm.rpt"}));
    }
}

// In a shared folder with the sticky bit, another user's quelm.rpt cannot
// be replaced: the report is dropped and that is said, before the rate.
TEST_F(SelfTest, AnotherUsersReportInASharedFolderIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    // With the sticky bit set, others may create files here, but renaming over an entry is left to
    // the owner of that entry or of the folder, or to root. The new report can thus be written and
    // fails at the rename.
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    write_file(dir.file("quelm.rpt"), "root's own\n");
    RunOptions unprivileged;
    unprivileged.run_as_uid = NOBODY_UID;
    RunResult r = quelm({"/T"}, unprivileged);
    if (unprivileged_run_failed_to_start(r)) {
        GTEST_SKIP() << "the program cannot be started as an unprivileged user here";
    }
    EXPECT_EQ(r.status, 0);
    const std::string refused = CANT_OPEN + "Operation not permitted\n";
    // Has to be an ASSERT: the substr below throws if the output is shorter than the refusal.
    ASSERT_EQ(r.out.substr(0, refused.size()), refused) << r.out;
    EXPECT_TRUE(std::regex_match(r.out.substr(refused.size()), RATE_LINES)) << "'" << r.out << "'";
    EXPECT_EQ(report(), "root's own\n");
    EXPECT_EQ(files(), std::vector<std::string>{"quelm.rpt"}) << "the new report is gone";
}

// A report that cannot be written whole (a disk that fills while it is
// written, or one whose flush to disk fails) does not replace the old
// one: it is removed, the failure is said with its reason, and the
// self-test goes on to the rate, status 0.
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
        // Written anew in each round, so a case that damages the old report does not spoil the
        // next one.
        write_file(dir.file("quelm.rpt"), old);
        RunOptions failing;
        failing.env = c.env;
        // A sanitizer runtime must otherwise come first among the libraries.
        failing.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        RunResult r = quelm({"/T"}, failing);
        EXPECT_EQ(r.status, 0);
        const std::string refused = CANT_OPEN + c.reason;
        ASSERT_EQ(r.out.substr(0, refused.size()), refused) << r.out;
        EXPECT_TRUE(std::regex_match(r.out.substr(refused.size()), RATE_LINES)) << "'" << r.out << "'";
        EXPECT_EQ(report(), old);
        EXPECT_EQ(files(), std::vector<std::string>{"quelm.rpt"}) << "the new report is gone";
    }
}

TEST_F(SelfTest, RunsBeforeTheUsageTextWhenNamesAreMissing) {
    // Too few names, unlike one too many, are noticed after the self-test: its rate line and
    // report are there, yet the run ends with status 1.
    const std::vector<std::vector<std::string>> cases = {
        {"/T", "/E"},
        {"/T", "/D", "in.txt"},
        {"/E", "/S", "/T"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        std::filesystem::remove(dir.file("quelm.rpt"));
        RunResult r = quelm(args);
        EXPECT_EQ(r.status, 1) << shown;
        // Guards the subtraction below, which is unsigned and would wrap on output shorter than
        // the usage text.
        ASSERT_GT(r.out.size(), USAGE.size()) << shown;
        std::string rate = r.out.substr(0, r.out.size() - USAGE.size());
        EXPECT_TRUE(std::regex_match(rate, RATE_LINES)) << shown << "'" << r.out << "'";
        EXPECT_EQ(r.out.substr(rate.size()), USAGE) << shown;
        EXPECT_EQ(files(), std::vector<std::string>{"quelm.rpt"}) << shown;
        expect_report_shape(rate);
    }
}

TEST_F(SelfTest, FileOperationFollowsTheSelfTest) {
    std::string plain = pseudo_random_bytes(40000, 4);
    write_file(dir.file("a"), plain);

    RunResult e = quelm({"/T", "/E", "a", "b", "/Ppassphrase"});
    EXPECT_EQ(e.status, 0);
    // The text after the rate line is known in full, so the rate is found by cutting this tail off
    // the end.
    std::string tail = FROM_COMMAND_LINE + "Encrypting a to b\n" + progress(40000, "encrypted") + "\n";
    ASSERT_GT(e.out.size(), tail.size());
    std::string rate = e.out.substr(0, e.out.size() - tail.size());
    EXPECT_TRUE(std::regex_match(rate, RATE_LINES)) << "'" << e.out << "'";
    EXPECT_EQ(e.out.substr(rate.size()), tail);
    expect_report_shape(rate);
    EXPECT_EQ(files(), (std::vector<std::string>{"a", "b", "quelm.rpt"}));

    RunResult d = quelm({"/D", "b", "c", "/Ppassphrase"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(read_file(dir.file("c")), plain);
}

TEST_F(SelfTest, ReportNameTakenByAFolder) {
    // A file cannot be renamed over a folder, so the report is refused and the folder stays.
    std::filesystem::create_directory(dir.file("quelm.rpt"));
    write_file(dir.file("a"), "some plain text");
    const std::vector<std::vector<std::string>> cases = {
        {"/T"},
        {"/T", "/S"},
    };
    for (const auto& args : cases) {
        RunResult r = quelm(args);
        EXPECT_EQ(r.status, 0) << args.back();
        const std::string refused = CANT_OPEN + IS_A_DIRECTORY;
        ASSERT_EQ(r.out.substr(0, refused.size()), refused) << args.back();
        EXPECT_TRUE(std::regex_match(r.out.substr(refused.size()), RATE_LINES))
            << "'" << r.out << "'";
    }
    // The file operation after it is not affected.
    RunResult e = quelm({"/T", "/S", "/E", "a", "b", "/Ppassphrase"});
    EXPECT_EQ(e.status, 0);
    // The encrypted file is as long as its input, and "some plain text" has 15 bytes.
    EXPECT_EQ(read_file(dir.file("b")).size(), 15u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("quelm.rpt")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("quelm.rpt")));
}

TEST_F(SelfTest, ReadOnlyFolder) {
    // Root may write anywhere: then the program runs as an ordinary user.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    RunOptions unprivileged;
    unprivileged.run_as_uid = NOBODY_UID;
    RunResult r = quelm({"/T"}, unprivileged);
    if (::geteuid() == 0 && unprivileged_run_failed_to_start(r)) {
        GTEST_SKIP() << "the program cannot be started as an unprivileged user here";
    }
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 0);
    // Here the folder itself refuses new entries, so no file is made at all, as the empty listing
    // confirms.
    const std::string refused = CANT_OPEN + PERMISSION_DENIED;
    ASSERT_EQ(r.out.substr(0, refused.size()), refused) << r.out;
    EXPECT_TRUE(std::regex_match(r.out.substr(refused.size()), RATE_LINES)) << "'" << r.out << "'";
    EXPECT_TRUE(files().empty());
}

}  // namespace
