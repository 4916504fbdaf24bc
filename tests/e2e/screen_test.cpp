// What a run shows on a terminal, on a real pseudo-terminal: names that
// cannot drive the terminal, and a progress count that is drawn seldom but
// always ends true.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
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
// A count is "\rN bytes VERB.  " or, while the input's size is not yet
// reached, "\rN bytes VERB (P %)  " (or "(P %, M:SS left)"), each with
// blanks after it over what a longer one before it left.
struct Counts {
    std::vector<unsigned long long> values;
    std::vector<int> shares;  // P, or -1 for a plain count
    std::vector<std::size_t> widths;
    std::string after;
};

Counts counts_in(const std::string& screen, const std::string& head, const char* verb) {
    Counts counts;
    EXPECT_EQ(screen.substr(0, head.size()), head);
    const std::regex count("\r([0-9]+) bytes " + std::string(verb) +
                           "(?:\\.| \\(([0-9]+) %(?:, [0-9:]+ left)?\\))  ( *)");
    std::string::const_iterator at = screen.begin() + static_cast<std::ptrdiff_t>(head.size());
    std::smatch m;
    while (std::regex_search(at, screen.end(), m, count, std::regex_constants::match_continuous)) {
        counts.values.push_back(std::stoull(m[1].str()));
        counts.shares.push_back(m[2].matched ? std::stoi(m[2].str()) : -1);
        counts.widths.push_back(static_cast<std::size_t>(m.length(0)) - 1 - m[3].length());
        at = m[0].second;
    }
    counts.after = std::string(at, screen.end());
    return counts;
}

// Every count but the last says the share done of `total`, floored; the
// last is the plain count; each one's blanks cover the one before.
void expect_shares(const std::string& screen, const Counts& counts, std::uint64_t total,
                   bool ended) {
    for (std::size_t i = 0; i < counts.values.size(); ++i) {
        const bool last = i + 1 == counts.values.size();
        if (last && ended) {
            EXPECT_EQ(counts.shares[i], -1) << "the final count is the plain one";
        } else {
            EXPECT_EQ(counts.shares[i], static_cast<int>(counts.values[i] * 100 / total))
                << counts.values[i];
        }
    }
    // What a count leaves on the line is covered by the next one's blanks.
    std::size_t widest = 0;
    for (std::size_t w : counts.widths) widest = std::max(widest, w);
    std::size_t last_line = screen.rfind('\r', screen.size() - counts.after.size() - 1);
    ASSERT_NE(last_line, std::string::npos);
    EXPECT_GE(screen.size() - counts.after.size() - last_line - 1, widest);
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
    EXPECT_EQ(k.out, as_terminal_output(named("CANT_OPEN", "k?[31m?") + NO_SUCH_FILE + NO_PASS_PHRASE));
    PtySession missing({"/E", "no\x1b" "c", "x"}, with_key);
    RunResult m = missing.finish();
    EXPECT_EQ(m.status, 13);
    EXPECT_EQ(m.out, as_terminal_output(FROM_ENV + "Encrypting no?c to x\nCan't open no?c\n" +
                                        NO_SUCH_FILE));

    // Each stream for itself: standard output sent to a log keeps the
    // names as given, the errors on the terminal do not.
    PtyOptions logged = with_key;
    logged.output_file = dir.file("run.log");
    PtySession logged_run({"/E", "no\x1b" "c", "x"}, logged);
    RunResult l = logged_run.finish();
    EXPECT_EQ(l.status, 13);
    EXPECT_EQ(l.out, as_terminal_output(named("CANT_OPEN", "no?c") + NO_SUCH_FILE));
    EXPECT_EQ(read_file(dir.file("run.log")), FROM_ENV + "Encrypting no\x1b" "c to x\n");
}

// The C1 controls, U+0080 to U+009F, drive a terminal too (U+009B opens
// a sequence as ESC [ does), and so does a lone byte 0x80 to 0x9F on one
// set to an 8-bit character set; the bytes of whole characters stay.
TEST_F(Screen, NamesShowNoC1Controls) {
    struct Part {
        const char* bytes;
        const char* shown;
    } parts[] = {
        {"\xc2\x85", "?"},            // U+0085, next line
        {"\xc2\x9b" "2J", "?2J"},     // U+009B, the control sequence introducer
        {"\xc2\x80", "?"},            // the first of them
        {"\x9b" "2J", "?2J"},          // a lone byte
        {"\x80", "?"},
        {"\x9f", "?"},
        {"\xc2\xa0", "\xc2\xa0"},     // U+00A0, past them: a no-break space
        {"\xc3\xa9", "\xc3\xa9"},     // é
        {"\xe2\x82\xac", "\xe2\x82\xac"},  // €, whose middle byte is 0x82
        {"\xf0\x9f\x94\x91", "\xf0\x9f\x94\x91"},  // U+1F511, with 0x9F and 0x91
        {"\xa9", "\xa9"},             // a lone byte past 0x9F
        {"\xe2\x82", "\xe2?"},        // a character cut short
        {"\xc0\x9b", "\xc0?"},        // an overlong form is no character
        {"\xed\xa0\x80", "\xed\xa0?"},  // nor is a surrogate
        {"\xc2", "\xc2"},             // a lead byte at the end
    };
    std::string in = "in", shown_in = "in";
    for (const Part& part : parts) {
        in += std::string("-") + part.bytes;
        shown_in += std::string("-") + part.shown;
    }
    write_file(dir.file(in), "plain text");
    PtySession run({"/E", in, "out", "/P" + PHRASE}, options());
    RunResult r = run.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, as_terminal_output(run_header("Encrypting", shown_in, "out") +
                                        terminal_progress(10, "encrypted") + "\n"));
    // Off a terminal the name is the one given.
    RunResult logged = quelm({"/E", in, "out2", "/P" + PHRASE});
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.out, run_header("Encrypting", in, "out2") + progress(10, "encrypted") + "\n");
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
        // The plain bytes are random, and a decryption says they look it.
        EXPECT_EQ(counts.after, "\r\n" + (enc ? "" : as_terminal_output(RANDOM_WARNING + RANDOM_CAUSE)));
        expect_shares(r.out, counts, plain.size(), true);
    }
}

// Standard input has no size to go by: every count is the plain one.
TEST_F(Screen, AStreamShowsNoShare) {
    // Within what a pipe holds (support/pty.hpp), yet several pieces.
    const std::string plain = pseudo_random_bytes(60000, 93);
    PtyOptions o = options();
    o.stdin_data = plain;
    PtySession run({"/E", "-", "out", "/P" + PHRASE}, o);
    RunResult r = run.finish();
    EXPECT_EQ(r.status, 0);
    Counts counts =
        counts_in(r.out, as_terminal_output(run_header("Encrypting", "-", "out")), "encrypted");
    ASSERT_FALSE(counts.values.empty()) << r.out;
    EXPECT_EQ(counts.values.back(), plain.size());
    for (int share : counts.shares) EXPECT_EQ(share, -1);
    EXPECT_EQ(counts.after, "\r\n");
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under(PHRASE, plain));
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
    // Not at its end: the count before the message still says how far.
    expect_shares(r.out, counts, 3 << 20, false);
    EXPECT_EQ(counts.shares.back(), 50);
    // The count line ends before the message, which starts a line of its own.
    EXPECT_EQ(counts.after, as_terminal_output("\nError writing to out\n" + FILE_TOO_LARGE));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << "a failed run leaves nothing";
}

}  // namespace
