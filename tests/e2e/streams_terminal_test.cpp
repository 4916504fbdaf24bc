// Standard streams where a terminal is the point: encrypted bytes are never
// sent to one, plain ones may be, the count on a terminal that is standard
// error, and the prompt on the terminal while standard input is the data.
// The cases without a terminal are in the case table.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/pty.hpp"

namespace {

using namespace testing_support;

const std::string PHRASE = "correct horse battery";

class StreamsOnTerminal : public ProgramTest {
protected:
    PtyOptions options() const {
        PtyOptions o;
        o.cwd = dir.path();
        return o;
    }
};

// Refused before any pass-phrase source is asked and before the input is
// opened: the input is a FIFO without a writer, which an open would wait
// on for good.
TEST_F(StreamsOnTerminal, EncryptionToTheTerminalIsRefusedBeforeAnythingIsRead) {
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    write_file(dir.file("key"), PHRASE);
    ::chmod(dir.file("key").c_str(), 0600);
    const std::string refused =
        as_terminal_output(named("CANT_OPEN", "-") + expected_text("STDOUT_IS_TERMINAL"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"pass phrase on the command line", {"/E", "fifo", "-", "/P" + PHRASE}},
        {"key file", {"/E", "fifo", "-", "/Kkey"}},
        {"no source: no prompt either", {"/E", "fifo", "-"}},
        {"silent", {"/S", "/E", "fifo", "-", "/P" + PHRASE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(c.args, options());
        RunResult r = session.finish(10000);
        EXPECT_EQ(r.signal, 0) << "it opened the input or asked for a pass phrase";
        EXPECT_EQ(r.status, 14);
        EXPECT_EQ(r.out, refused);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"fifo", "key"}));
}

// A key file on the terminal would show the key as it is typed, and Enter
// would join it: refused at once, with a line that points to the prompt.
// Nothing is typed here: a run that read keys would wait for good.
TEST_F(StreamsOnTerminal, AKeyFileOnTheTerminalIsRefused) {
    write_file(dir.file("in"), "plain text");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"/K-", {"/E", "in", "out", "/K-"}, expected_text("KEY_FROM_TERMINAL")},
        {"/K- silent", {"/S", "/D", "in", "out", "/K-"}, expected_text("KEY_FROM_TERMINAL")},
        {"a name of the terminal",
         {"/E", "in", "out", "/K/dev/stdin"},
         "Key file /dev/stdin is a terminal: leave out /K and type the phrase at the prompt.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(c.args, options());
        RunResult r = session.finish(10000);
        EXPECT_EQ(r.signal, 0) << "it waited for keys";
        EXPECT_EQ(r.status, 10);
        EXPECT_EQ(r.out, as_terminal_output(c.said + NO_PASS_PHRASE));
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"in"}));
}

TEST_F(StreamsOnTerminal, DecryptionToTheTerminalShowsThePlainText) {
    const std::string plain = "Dear Sir, the bytes come back.";
    write_file(dir.file("x.enc"), encrypted_under(PHRASE, plain));
    PtySession session({"/S", "/D", "x.enc", "-", "/P" + PHRASE}, options());
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain);
}

// Standard error on a terminal gets the count as a terminal does: the first
// at once, later ones paced, and the true one at the end.
TEST_F(StreamsOnTerminal, CountOnStandardErrorIsPacedAsOnATerminal) {
    const std::string plain = pseudo_random_bytes(40000, 5);
    PtyOptions o = options();
    o.stdin_data = encrypted_under(PHRASE, plain);
    o.data_to_pipe = true;
    PtySession session({"/D", "-", "-", "/P" + PHRASE}, o);
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(session.data(), plain);
    const std::string head =
        as_terminal_output(run_header("Decrypting", "-", "-")) + "\r16384 bytes decrypted.  ";
    // (Random plain bytes: the warning follows.)
    const std::string tail = "\r40000 bytes decrypted.  \r\n" + as_terminal_output(RANDOM_WARNING + RANDOM_CAUSE);
    EXPECT_EQ(r.out.substr(0, head.size()), head) << ::testing::PrintToString(r.out);
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << ::testing::PrintToString(r.out);
}

// Standard input named as the input is the data: the prompt is the
// terminal's, and its keys are the pass phrase.
TEST_F(StreamsOnTerminal, ThePromptUsesTheTerminalWhileStandardInputIsTheData) {
    const std::string plain = pseudo_random_bytes(3000, 6);
    PtyOptions o = options();
    o.stdin_data = encrypted_under(PHRASE, plain);
    PtySession session({"/D", "-", "out"}, o);
    ASSERT_TRUE(session.wait_for(as_terminal_output(PROMPT)))
        << ::testing::PrintToString(session.screen());
    session.type(PHRASE + "\r");
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(r.out);
    EXPECT_EQ(read_file(dir.file("out")), plain);
    EXPECT_EQ(session.unread_input(), "");
}

}  // namespace
