// What a run shows on a terminal, on a real pseudo-terminal: names that
// cannot drive the terminal, and a progress count that is drawn seldom but
// always ends true.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "filecrypt/file_crypt.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/pty.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;
using filecrypt::PIECE_SIZE;

const std::string PHRASE = "correct horse battery";

// The counts a screen shows, in order, with what follows the last one.
struct Counts {
    std::vector<unsigned long long> values;
    std::string after;
};

Counts counts_in(const std::string& screen, const std::string& head, const char* verb) {
    Counts counts;
    std::size_t at = head.size();
    EXPECT_EQ(screen.substr(0, at), head);
    const std::string word = std::string(" bytes ") + verb + ".  ";
    while (at < screen.size() && screen[at] == '\r') {
        std::size_t end = screen.find(word, at);
        if (end == std::string::npos) break;
        counts.values.push_back(std::stoull(screen.substr(at + 1, end - at - 1)));
        at = end + word.size();
    }
    counts.after = screen.substr(at);
    return counts;
}

class Screen : public ProgramTest {
protected:
    PtyOptions options() const {
        PtyOptions o;
        o.cwd = dir.path();
        return o;
    }
};

// A name that holds escape sequences would retitle the window and clear
// the screen if it were echoed as it is. On a terminal every control byte
// shows as "?"; the files are opened under their real names.
TEST_F(Screen, NamesCannotDriveTheTerminal) {
    const std::string in = "a\x1b]0;x\x07\x1b[2J";
    const std::string out = "o\x7f\tq\r\xc3\xa9";
    const std::string key = "k\x1b[31m";
    write_file(dir.file(in), "plain text");
    write_file(dir.file(key), "key file phrase");
    ::chmod(dir.file(key).c_str(), 0600);  // no warning about other readers

    PtySession run({"/E", in, out, "/K" + key}, options());
    RunResult r = run.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, as_terminal_output("Using pass phrase from k?[31m\n"
                                        "Encrypting a?]0;x??[2J to o??q?\xc3\xa9\n" +
                                        terminal_progress(10, "encrypted") + "\n"));
    EXPECT_EQ(read_file(dir.file(out)), encrypted_under("key file phrase", "plain text"));

    // The messages of failures show them the same way.
    PtyOptions with_key = options();
    with_key.env["QUELM_KEY"] = PHRASE;
    PtySession no_key({"/E", in, "x", "/K" + key + "\x1b"}, with_key);
    RunResult k = no_key.finish();
    EXPECT_EQ(k.status, 10);
    EXPECT_EQ(k.out, as_terminal_output("Can't open k?[31m?\n" + NO_SUCH_FILE + NO_PASS_PHRASE));
    PtySession missing({"/E", "no\x1b" "c", "x"}, with_key);
    RunResult m = missing.finish();
    EXPECT_EQ(m.status, 13);
    EXPECT_EQ(m.out, as_terminal_output(FROM_ENV + "Encrypting no?c to x\nCan't open no?c\n" +
                                        NO_SUCH_FILE));
}

// A limit on the size of the files the program may write, for the
// program started while it lives; the test itself writes nothing large
// meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit previous_ {};
};

// Hundreds of pieces, but only a few counts: the first at once, then at
// most about ten a second, and the true total last.
TEST_F(Screen, ProgressIsDrawnSeldomAndEndsTrue) {
    const std::string plain = pseudo_random_bytes((6 << 20) + 3, 91);
    write_file(dir.file("in"), plain);
    for (const char* direction : {"/E", "/D"}) {
        SCOPED_TRACE(direction);
        const bool enc = direction[1] == 'E';
        const char* verb = enc ? "encrypted" : "decrypted";
        std::filesystem::remove(dir.file("out"));
        auto start = std::chrono::steady_clock::now();
        PtySession run({direction, "in", "out", "/P" + PHRASE}, options());
        RunResult r = run.finish();
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
        EXPECT_EQ(r.status, 0);
        Counts counts = counts_in(
            r.out, as_terminal_output(run_header(enc ? "Encrypting" : "Decrypting", "in", "out")),
            verb);
        ASSERT_GE(counts.values.size(), 2u) << r.out;
        EXPECT_EQ(counts.values.front(), PIECE_SIZE) << "the first count comes at once";
        EXPECT_EQ(counts.values.back(), plain.size()) << "the last count is the total";
        for (std::size_t i = 1; i < counts.values.size(); ++i) {
            EXPECT_LT(counts.values[i - 1], counts.values[i]);
        }
        // The first, the last, and one per tenth of a second in between.
        EXPECT_LE(counts.values.size(), 2u + static_cast<std::size_t>(elapsed) / 100)
            << counts.values.size() << " counts in " << elapsed << " ms";
        EXPECT_EQ(counts.after, "\r\n");
    }
}

// Whatever was skipped, the error message follows the count of the bytes
// really written.
TEST_F(Screen, ErrorFollowsTheTrueCount) {
    if (UNDER_THREAD_SANITIZER) {
        GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own at start, which the "
                        "file-size limit refuses before the program can ignore SIGXFSZ";
    }
    const std::size_t limit = 1536 * 1024;
    write_file(dir.file("in"), pseudo_random_bytes(3 << 20, 92));
    RunResult r;
    {
        FileSizeLimit limited(limit);
        PtySession run({"/E", "in", "out", "/P" + PHRASE}, options());
        r = run.finish();
    }
    EXPECT_EQ(r.status, 15);
    Counts counts = counts_in(r.out, as_terminal_output(run_header("Encrypting", "in", "out")),
                              "encrypted");
    ASSERT_FALSE(counts.values.empty()) << r.out;
    EXPECT_EQ(counts.values.back(), limit);
    // The count line ends before the message, which starts a line of its own.
    EXPECT_EQ(counts.after, as_terminal_output("\nError writing to out\n" + FILE_TOO_LARGE));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << "a failed run leaves nothing";
}

}  // namespace
