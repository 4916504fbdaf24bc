// The starred console entry, the whole prompt, on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "platform/terminal_keys.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/pty.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;

// ---- On a pseudo-terminal ----

const std::string PROMPT_SCREEN = as_terminal_output(PROMPT);
const std::string CLOSING_SCREEN = as_terminal_output(CLOSING);

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// What the prompt needs: nothing shown, no line editing, no signal keys,
// Enter as 13; line ends on output still shown as line ends.
void expect_entry_settings(const termios& mode) {
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(mode.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_NE(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_cc[VMIN], 1);
}

class Terminal : public ProgramTest {
protected:
    void SetUp() override { write_file(dir.file("in"), plain); }

    PtyOptions options() const {
        PtyOptions o;
        o.cwd = dir.path();
        return o;
    }

    // The screen after the entry, to the end of the run.
    std::string rest_of_run(const std::optional<std::string>& phrase, const std::string& out) const {
        if (!phrase) return as_terminal_output(NO_PASS_PHRASE);
        std::string text = phrase->size() < 6 ? SHORT_WARNING : "";
        text += "Encrypting in to " + out + "\n" + progress(plain.size(), "encrypted") + "\n";
        return as_terminal_output(text);
    }

    const std::string plain = pseudo_random_bytes(3000, 11);
};

// One key as the terminal sends it, and what the screen shows for it.
struct Key {
    std::string bytes;
    std::string echo;
};
using Keys = std::vector<Key>;

Keys stars(const std::string& text) {
    Keys keys;
    for (char c : text) keys.push_back({std::string(1, c), "*"});
    return keys;
}

Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Key ENTER{"\r", ""};
const Key ERASE{"\x7f", "\b \b"};

// Sends each key on its own and waits for its echo before the next, so
// every star is seen as its key is pressed.
::testing::AssertionResult type_keys(PtySession& session, const Keys& keys) {
    std::string shown = PROMPT_SCREEN;
    for (const Key& key : keys) {
        session.send_key(key.bytes);
        shown += key.echo;
        if (!key.echo.empty() && !session.wait_for(shown)) {
            return ::testing::AssertionFailure() << "screen so far: " << ::testing::PrintToString(session.screen());
        }
    }
    return ::testing::AssertionSuccess();
}

std::string echo_of(const Keys& keys) {
    std::string echo;
    for (const Key& key : keys) echo += key.echo;
    return echo;
}

TEST_F(Terminal, KeysOneAtATime) {
    const std::string unknown(1, static_cast<char>(platform::UNKNOWN_SECOND_CODE));
    struct Case {
        const char* name;
        Keys keys;
        std::optional<std::string> phrase;
    } cases[] = {
        {"typed then Enter", stars("secret") + Keys{ENTER}, "secret"},
        {"Enter at once", {ENTER}, std::nullopt},
        {"Backspace erases", stars("abc") + Keys{ERASE} + stars("def") + Keys{ENTER}, "abdef"},
        {"Ctrl-H erases", stars("abc") + Keys{{"\b", "\b \b"}} + stars("d") + Keys{ENTER}, "abd"},
        {"Backspace on empty", Keys{{"\x7f", ""}} + stars("abcdef") + Keys{ENTER}, "abcdef"},
        {"Ctrl-J ends", stars("phrase") + Keys{{"\n", ""}}, "phrase"},
        {"lone Esc discards", stars("ab") + Keys{{"\x1b", ""}}, std::nullopt},
        {"Ctrl-C discards, no signal", stars("ab") + Keys{{"\x03", ""}}, std::nullopt},
        {"cursor key", Keys{{"\x1b[A", "*"}} + stars("abc") + Keys{ENTER}, "Habc"},
        {"other key forms",
         {{"\x1bOA", "*"}, {"\x1b[3~", "*"}, {"\x1bOP", "*"}, {"\x1b[24~", "*"}, {"\x1b[[E", "*"}, ENTER},
         "HS;\x86?"},
        {"unknown sequence is one key", Keys{{"\x1b[1;5C", "*"}} + stars("abcde") + Keys{ENTER},
         unknown + "abcde"},
        {"tab is stored", stars("\tabcde") + Keys{ENTER}, "\tabcde"},
        {"signal and flow keys are stored", stars("\x1a\x1c\x13\x11") + Keys{ERASE} + stars("ab") + Keys{ENTER},
         "\x1a\x1c\x13" "ab"},
        {"255 keys end it", stars(std::string(255, 'k')), std::string(255, 'k')},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "out" + std::to_string(n++);
        PtySession session({"/E", "in", out}, options());
        ASSERT_TRUE(session.wait_for(PROMPT_SCREEN)) << session.screen();
        ASSERT_TRUE(type_keys(session, c.keys));
        RunResult r = session.finish();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.phrase ? 0 : 10);
        EXPECT_EQ(r.out, PROMPT_SCREEN + echo_of(c.keys) + CLOSING_SCREEN + rest_of_run(c.phrase, out));
        EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
        if (c.phrase) {
            ASSERT_TRUE(file_exists(dir.file(out)));
            EXPECT_EQ(read_file(dir.file(out)), encrypted_under(*c.phrase, plain));
        } else {
            EXPECT_FALSE(file_exists(dir.file(out)));
        }
    }
}

TEST_F(Terminal, TypedTextGivesTheKeyOfTheCommandLine) {
    PtySession session({"/E", "in", "typed"}, options());
    ASSERT_TRUE(session.wait_for(PROMPT_SCREEN)) << session.screen();
    ASSERT_TRUE(type_keys(session, stars("my phrase") + Keys{ENTER}));
    ASSERT_EQ(session.finish().status, 0);
    RunOptions run;
    run.cwd = dir.path();
    ASSERT_EQ(run_quelm({"/E", "in", "given", "/Pmy", "phrase"}, run).status, 0);
    EXPECT_EQ(read_file(dir.file("typed")), read_file(dir.file("given")));
}

TEST_F(Terminal, PromptReachesRedirectedOutputBeforeTheKeys) {
    PtyOptions o = options();
    o.output_to_pipe = true;
    PtySession session({"/S", "/E", "in", "out"}, o);
    const std::string prompt = "Please enter your pass phrase (case sensitive):\n";
    ASSERT_TRUE(session.wait_for(prompt)) << session.screen();
    session.type("abcdef");
    ASSERT_TRUE(session.wait_for(prompt + "******")) << session.screen();
    session.send_key("\r");
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, prompt + "******\r" + std::string(78, ' ') + "\n");
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under("abcdef", plain));
    EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
}

TEST_F(Terminal, SignalAtThePromptRestoresTheTerminal) {
    if (UNDER_THREAD_SANITIZER) {
        GTEST_SKIP() << "ThreadSanitizer holds signals back to points of its own, and a "
                        "handler's re-raise with the default action does not end the process";
    }
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        PtySession session({"/E", "in", "out"}, options());
        ASSERT_TRUE(session.wait_for(PROMPT_SCREEN)) << session.screen();
        ASSERT_TRUE(type_keys(session, stars("ab")));
        expect_entry_settings(session.settings());
        session.send_signal(sig);
        RunResult r = session.finish();
        EXPECT_EQ(r.signal, sig);
        EXPECT_EQ(r.out, PROMPT_SCREEN + "**");
        EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
        EXPECT_FALSE(file_exists(dir.file("out")));
    }
}

}  // namespace
