// The starred console entry, the whole prompt, on a real pseudo-terminal:
// the keys, the second prompt of an encryption, the controlling terminal
// whatever standard input and output are, keys typed ahead, and signals.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "front/terminal_keys.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/pty.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;

const std::string PROMPT_SCREEN = as_terminal_output(PROMPT);
const std::string AGAIN_SCREEN = as_terminal_output(PROMPT_AGAIN);
const std::string CLOSING_SCREEN = as_terminal_output(CLOSING);
// 255 stars take four rows of the terminal's 80 columns: the closing line
// goes up to the first and blanks it and every row below.
const std::string CLOSING_255 = as_terminal_output("\x1b[3A\r\x1b[J\n");
// After an entry whose keys went past the 255 bytes it keeps.
const std::string KEPT_255 = as_terminal_output(kept_line(255));

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// What the prompt needs: nothing shown, no line editing, no signal keys,
// Enter as 13; line ends on output still shown as line ends.
bool entry_settings(const termios& mode) {
    return (mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
           (mode.c_iflag & (ICRNL | IXON)) == 0 && (mode.c_oflag & OPOST) != 0 &&
           mode.c_cc[VMIN] == 1;
}

// Polls the terminal until `holds` is true of its settings; the program
// changes them on its own time.
template <class Test>
bool settings_become(const PtySession& session, Test holds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds(session.settings())) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Terminal : public ProgramTest {
protected:
    void SetUp() override { write_file(dir.file("in"), plain); }

    PtyOptions options() const {
        PtyOptions o;
        o.cwd = dir.path();
        return o;
    }

    // The run's messages after the entry, into `out`; `on_terminal`: the
    // count as a terminal shows it.
    std::string rest_of_run(const std::optional<std::string>& phrase, const std::string& out,
                            const char* verb = "Encrypting", bool on_terminal = true) const {
        if (!phrase) return NO_PASS_PHRASE;
        std::string text = phrase->size() < 6 ? SHORT_WARNING : "";
        const bool decrypting = std::string(verb) == "Decrypting";
        const char* done = decrypting ? "decrypted" : "encrypted";
        // `plain` is random bytes: decrypted under any key, they look it.
        return text + verb + " in to " + out + "\n" +
               (on_terminal ? terminal_progress(plain.size(), done) : progress(plain.size(), done)) +
               "\n" + (decrypting ? (RANDOM_WARNING + RANDOM_CAUSE) : "");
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
const Key ESC{"\x1b", ""};
const Key CTRL_C{"\x03", ""};

std::string echo_of(const Keys& keys) {
    std::string echo;
    for (const Key& key : keys) echo += key.echo;
    return echo;
}

// Waits for `prompt` after what the screen showed so far, then sends each
// key on its own and waits for its echo before the next, so every star is
// seen as its key is pressed. `shown` grows by what the screen shows.
::testing::AssertionResult answer(PtySession& session, std::string& shown, const std::string& prompt,
                                  const Keys& keys) {
    shown += prompt;
    if (!session.wait_for(shown)) {
        return ::testing::AssertionFailure() << "no prompt; screen: "
                                             << ::testing::PrintToString(session.screen());
    }
    for (const Key& key : keys) {
        session.send_key(key.bytes);
        shown += key.echo;
        if (!key.echo.empty() && !session.wait_for(shown)) {
            return ::testing::AssertionFailure() << "screen so far: "
                                                 << ::testing::PrintToString(session.screen());
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Terminal, KeysOneAtATime) {
    const std::string unknown(1, static_cast<char>(front::UNKNOWN_SECOND_CODE));
    struct Case {
        const char* name;
        Keys keys;
        std::optional<std::string> phrase;
        std::string closing = CLOSING_SCREEN;
    } cases[] = {
        {"typed then Enter", stars("secret") + Keys{ENTER}, "secret"},
        {"Enter at once", {ENTER}, std::nullopt},
        {"Backspace erases", stars("abc") + Keys{ERASE} + stars("def") + Keys{ENTER}, "abdef"},
        {"Ctrl-H erases", stars("abc") + Keys{{"\b", "\b \b"}} + stars("d") + Keys{ENTER}, "abd"},
        {"Backspace on empty", Keys{{"\x7f", ""}} + stars("abcdef") + Keys{ENTER}, "abcdef"},
        {"Ctrl-J ends", stars("phrase") + Keys{{"\n", ""}}, "phrase"},
        {"lone Esc discards", stars("ab") + Keys{ESC}, std::nullopt},
        {"Ctrl-C discards, no signal", stars("ab") + Keys{CTRL_C}, std::nullopt},
        {"cursor key", Keys{{"\x1b[A", "*"}} + stars("abc") + Keys{ENTER}, "Habc"},
        {"other key forms",
         {{"\x1bOA", "*"}, {"\x1b[3~", "*"}, {"\x1bOP", "*"}, {"\x1b[24~", "*"}, {"\x1b[[E", "*"}, ENTER},
         "HS;\x86?"},
        {"unknown sequence is one key", Keys{{"\x1b[1;5C", "*"}} + stars("abcde") + Keys{ENTER},
         unknown + "abcde"},
        {"tab is stored", stars("\tabcde") + Keys{ENTER}, "\tabcde"},
        {"signal and flow keys are stored", stars("\x1a\x1c\x13\x11") + Keys{ERASE} + stars("ab") + Keys{ENTER},
         "\x1a\x1c\x13" "ab"},
        // A character is one star and one erase, whatever its UTF-8 bytes;
        // the bytes go into the key as they came.
        {"é is one star", Keys{{"\xc3\xa9", "*"}} + stars("abcde") + Keys{ENTER}, "\xc3\xa9" "abcde"},
        {"one erase takes é whole", stars("abcdef") + Keys{{"\xc3\xa9", "*"}, ERASE, ENTER}, "abcdef"},
        {"é, erase, a plain key", stars("abcde") + Keys{{"\xc3\xa9", "*"}, ERASE} + stars("fg") + Keys{ENTER},
         "abcdefg"},
        {"three and four bytes",
         Keys{{"\xe2\x82\xac", "*"}, {"\xf0\x9f\x94\x91", "*"}} + stars("abcd") + Keys{ERASE, ERASE, ERASE, ENTER},
         "\xe2\x82\xac\xf0\x9f\x94\x91" "a"},
        {"a lone byte is a character", Keys{{"\xa9", "*"}, {"\xc3", "*"}} + stars("abcde") + Keys{ERASE, ENTER},
         "\xa9\xc3" "abcd"},
        {"a cut-off sequence: each byte its own", Keys{{"\xe2\x82", "*"}, {"a", "**"}, ERASE, ERASE} +
         stars("bcdef") + Keys{ENTER}, "\xe2" "bcdef"},
        {"255 keys, then Enter", stars(std::string(255, 'k')) + Keys{ENTER}, std::string(255, 'k'),
         CLOSING_255},
        // Keys past 255 are swallowed, and said after the entry.
        {"keys past 255 are swallowed", stars(std::string(255, 'k')) + Keys{{"x", ""}, {"y", ""}, ENTER},
         std::string(255, 'k'), CLOSING_255 + KEPT_255},
        {"an erase past 255 is swallowed too",
         stars(std::string(255, 'k')) + Keys{{"x", ""}, {"\x7f", ""}, ENTER}, std::string(255, 'k'),
         CLOSING_255 + KEPT_255},
        // A character that does not fit whole is not kept: its star goes.
        {"two bytes at 255", stars(std::string(254, 'k')) + Keys{{"\xc3\xa9", "*\b \b"}, ENTER},
         std::string(254, 'k'), CLOSING_255 + as_terminal_output(kept_line(254))},
        {"three bytes at 255", stars(std::string(253, 'k')) + Keys{{"\xe2\x82\xac", "*\b \b"}, ENTER},
         std::string(253, 'k'), CLOSING_255 + as_terminal_output(kept_line(253))},
        {"four bytes at 255, cut after three",
         stars(std::string(252, 'k')) + Keys{{"\xf0\x9f\x94\x91", "*\b \b"}, ENTER},
         std::string(252, 'k'), CLOSING_255 + as_terminal_output(kept_line(252))},
        {"four bytes at 255, cut after one",
         stars(std::string(254, 'k')) + Keys{{"\xf0\x9f\x94\x91", "*\b \b"}, ENTER},
         std::string(254, 'k'), CLOSING_255 + as_terminal_output(kept_line(254))},
        {"four bytes that just fit", stars(std::string(251, 'k')) + Keys{{"\xf0\x9f\x94\x91", "*"}, ENTER},
         std::string(251, 'k') + "\xf0\x9f\x94\x91", CLOSING_255},
        {"an erase at 255 erases", stars(std::string(255, 'k')) + Keys{ERASE} + stars("j") + Keys{ENTER},
         std::string(254, 'k') + "j", CLOSING_255},
        {"Esc past 255 discards", stars(std::string(255, 'k')) + Keys{{"x", ""}, ESC}, std::nullopt,
         CLOSING_255},
        {"Ctrl-C past 255 discards", stars(std::string(255, 'k')) + Keys{{"x", ""}, CTRL_C},
         std::nullopt, CLOSING_255},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "out" + std::to_string(n++);
        PtySession session({"/E", "in", out}, options());
        std::string shown;
        ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, c.keys));
        shown += c.closing;
        // An encryption asks again; the same keys give the same text.
        if (c.phrase) {
            ASSERT_TRUE(answer(session, shown, AGAIN_SCREEN, c.keys));
        }
        RunResult r = session.finish();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.phrase ? 0 : 10);
        std::string again = c.phrase ? AGAIN_SCREEN + echo_of(c.keys) + c.closing : "";
        // Esc and Ctrl-C say that the entry was cancelled; Enter at once
        // only that there is no pass phrase.
        const std::string& last = c.keys.back().bytes;
        const bool cancelled = last == ESC.bytes || last == CTRL_C.bytes;
        EXPECT_EQ(r.out, PROMPT_SCREEN + echo_of(c.keys) + c.closing + again +
                             as_terminal_output((cancelled ? CANCELLED : "") +
                                                rest_of_run(c.phrase, out)));
        EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
        if (c.phrase) {
            ASSERT_TRUE(file_exists(dir.file(out)));
            EXPECT_EQ(read_file(dir.file(out)), encrypted_under(*c.phrase, plain));
        } else {
            EXPECT_FALSE(file_exists(dir.file(out)));
        }
    }
}

TEST_F(Terminal, EncryptionAsksTwice) {
    struct Case {
        const char* name;
        Keys first;
        Keys second;
        std::string after;                  // the run's messages after the second entry
        std::optional<std::string> phrase;  // the file is encrypted under it; nullopt: no file
        std::string closing = CLOSING_SCREEN;
    } cases[] = {
        {"the same twice", stars("abcdef") + Keys{ENTER}, stars("abcdef") + Keys{ENTER},
         rest_of_run("abcdef", "out0"), "abcdef"},
        {"the same text, typed otherwise", stars("abcdeX") + Keys{ERASE} + stars("f") + Keys{ENTER},
         stars("abcdef") + Keys{ENTER}, rest_of_run("abcdef", "out1"), "abcdef"},
        {"one letter differs", stars("abcdef") + Keys{ENTER}, stars("abcdeg") + Keys{ENTER},
         PHRASES_DIFFER, std::nullopt},
        {"one more letter", stars("abcdef") + Keys{ENTER}, stars("abcdefg") + Keys{ENTER},
         PHRASES_DIFFER, std::nullopt},
        {"case counts", stars("abcdef") + Keys{ENTER}, stars("abcdeF") + Keys{ENTER},
         PHRASES_DIFFER, std::nullopt},
        {"Enter at once the second time", stars("abcdef") + Keys{ENTER}, {ENTER}, PHRASES_DIFFER,
         std::nullopt},
        {"Esc at the second prompt", stars("abcdef") + Keys{ENTER}, stars("abc") + Keys{ESC},
         CANCELLED + NO_PASS_PHRASE, std::nullopt},
        {"Ctrl-C at the second prompt", stars("abcdef") + Keys{ENTER}, stars("abcdef") + Keys{CTRL_C},
         CANCELLED + NO_PASS_PHRASE, std::nullopt},
        {"both at the limit", stars(std::string(255, 'k')) + Keys{ENTER},
         stars(std::string(255, 'k')) + Keys{ENTER}, rest_of_run(std::string(255, 'k'), "out8"),
         std::string(255, 'k'), CLOSING_255},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "out" + std::to_string(n++);
        PtySession session({"/E", "in", out}, options());
        std::string shown;
        ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, c.first));
        shown += c.closing;
        ASSERT_TRUE(answer(session, shown, AGAIN_SCREEN, c.second));
        shown += c.closing;
        RunResult r = session.finish();
        EXPECT_EQ(r.status, c.phrase ? 0 : 10);
        EXPECT_EQ(r.out, shown + as_terminal_output(c.after));
        EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
        if (c.phrase) {
            ASSERT_TRUE(file_exists(dir.file(out)));
            EXPECT_EQ(read_file(dir.file(out)), encrypted_under(*c.phrase, plain));
        } else {
            EXPECT_FALSE(file_exists(dir.file(out))) << "no file is created";
        }
    }
}

TEST_F(Terminal, DecryptionAsksOnce) {
    PtySession session({"/D", "in", "out"}, options());
    std::string shown;
    ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("abcdef") + Keys{ENTER}));
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shown + CLOSING_SCREEN + as_terminal_output(rest_of_run("abcdef", "out", "Decrypting")));
    EXPECT_EQ(read_file(dir.file("out")), decrypted_under("abcdef", plain));
}

// The terminal's input ends (it hangs up) after keys the entry has taken:
// the text stands, as for Enter, and the run goes on with it.
TEST_F(Terminal, TheTextStandsWhenTheTerminalsInputEnds) {
    PtyOptions o = options();
    o.job_control = true;  // so that the hangup's SIGHUP is not the program's
    PtySession session({"/D", "in", "out"}, o);
    std::string shown;
    ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("abcdef")));
    session.hang_up();
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("out")), decrypted_under("abcdef", plain));
}

// Caps Lock at the prompt is named after output that looks random, when
// the case of every letter turned gives the text; quotes typed around the
// whole pass phrase are said once the entry ends; the output is the
// typed key's, whatever is said.
TEST_F(Terminal, CapsLockAndQuotesTypedAreSaid) {
    const std::string letter =
        std::string(400, 'x') + " Dear Ana, the keys are in the usual place.\n";
    write_file(dir.file("letter.enc"), encrypted_under("Correct Horse", letter));
    struct Case {
        const char* name;
        std::string typed;
        std::string before, after;
    } cases[] = {
        {"Caps Lock", "cORRECT hORSE", "", RANDOM_WARNING + RANDOM_CAUSE + HINT_CAPS_LOCK},
        {"quotes", "\"Correct Horse\"", QUOTES_WARNING, RANDOM_WARNING + RANDOM_CAUSE},
        {"the right one", "Correct Horse", "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = "out" + std::to_string(n++);
        PtySession session({"/D", "letter.enc", out}, options());
        std::string shown;
        ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars(c.typed) + Keys{ENTER}));
        RunResult r = session.finish();
        EXPECT_EQ(r.status, 0);
        const std::string run = c.before + "Decrypting letter.enc to " + out + "\n" +
                                terminal_progress(letter.size(), "decrypted") + "\n" + c.after;
        EXPECT_EQ(r.out, shown + CLOSING_SCREEN + as_terminal_output(run));
        EXPECT_EQ(read_file(dir.file(out)),
                  decrypted_under(c.typed, read_file(dir.file("letter.enc"))));
    }
}

// The input is opened once, before the prompt: a file put in its place
// while the person types is not what the run reads, and one taken away
// meanwhile is read all the same.
TEST_F(Terminal, TheInputOpenedBeforeThePromptIsTheOneRead) {
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "the input removed" : "another file in its place");
        write_file(dir.file("first"), plain);
        PtySession session({"/D", "first", removed ? "out-removed" : "out-replaced"}, options());
        std::string shown;
        ASSERT_TRUE(session.wait_for(PROMPT_SCREEN)) << session.screen();
        if (removed) {
            ASSERT_EQ(::unlink(dir.file("first").c_str()), 0);
        } else {
            write_file(dir.file("other"), "not the input the run began with");
            ASSERT_EQ(::rename(dir.file("other").c_str(), dir.file("first").c_str()), 0);
        }
        ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("abcdef") + Keys{ENTER}));
        RunResult r = session.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir.file(removed ? "out-removed" : "out-replaced")),
                  decrypted_under("abcdef", plain));
    }
}

TEST_F(Terminal, TypedTextGivesTheKeyOfTheCommandLine) {
    PtySession session({"/E", "in", "typed"}, options());
    std::string shown;
    ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("my phrase") + Keys{ENTER}));
    shown += CLOSING_SCREEN;
    ASSERT_TRUE(answer(session, shown, AGAIN_SCREEN, stars("my phrase") + Keys{ENTER}));
    ASSERT_EQ(session.finish().status, 0);
    ASSERT_EQ(quelm({"/E", "in", "given", "/Pmy", "phrase"}).status, 0);
    EXPECT_EQ(read_file(dir.file("typed")), read_file(dir.file("given")));
}

// Every key shows as a star, so a blank at an edge of a typed pass phrase
// draws no warning, as it would from any other source.
TEST_F(Terminal, TypedBlanksAtTheEdgesDrawNoWarning) {
    PtySession session({"/D", "in", "out"}, options());
    std::string shown;
    ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars(" correct horse ") + Keys{ENTER}));
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shown + CLOSING_SCREEN +
                         as_terminal_output(rest_of_run(" correct horse ", "out", "Decrypting")));
    EXPECT_EQ(read_file(dir.file("out")), decrypted_under(" correct horse ", plain));
}

// A FIFO as the input is opened only when the file work begins, after the
// prompt: opened before, it would wait there for a writer, or let a writer
// that waits go on to a pipe that is then closed again.
TEST_F(Terminal, AFifoInputIsOpenedAfterThePrompt) {
    ASSERT_EQ(::mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    PtySession session({"/D", "in.fifo", "out"}, options());
    std::string shown;
    ASSERT_TRUE(session.wait_for(PROMPT_SCREEN)) << session.screen();
    // A writer that does not wait finds no reader yet.
    int early = ::open(dir.file("in.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    int early_errno = errno;
    if (early >= 0) ::close(early);
    EXPECT_EQ(early, -1);
    EXPECT_EQ(early_errno, ENXIO) << "the FIFO was opened before the prompt";
    ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("correct horse") + Keys{ENTER}));
    int writer = ::open(dir.file("in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    ::close(writer);
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shown + CLOSING_SCREEN +
                         as_terminal_output("Decrypting in.fifo to out\n" +
                                            terminal_progress(plain.size(), "decrypted") + "\n" +
                                            (RANDOM_WARNING + RANDOM_CAUSE)));
    EXPECT_EQ(read_file(dir.file("out")), decrypted_under("correct horse", plain));
}

// At a terminal too: a /K that gives no key ends the run, and a run that
// is bound to fail ends before anybody is asked for a pass phrase.
TEST_F(Terminal, NoPromptWhenTheRunCannotGoOn) {
    write_file(dir.file("taken"), "already here");
    write_file(dir.file("empty"), "");
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> key_env;
        int status;
        std::string out;
    } cases[] = {
        {"missing key file, QUELM_KEY set", {"/E", "in", "out", "/Kmissing"}, "env phrase", 10,
         named("CANT_OPEN", "missing") + NO_SUCH_FILE + NO_PASS_PHRASE},
        {"missing key file", {"/D", "in", "out", "/Kmissing"}, std::nullopt, 10,
         named("CANT_OPEN", "missing") + NO_SUCH_FILE + NO_PASS_PHRASE},
        {"folder as key file", {"/E", "in", "out", "/Kfolder"}, std::nullopt, 10,
         named("CANT_OPEN", "folder") + IS_A_DIRECTORY + NO_PASS_PHRASE},
        {"folder as key file, QUELM_KEY set", {"/E", "in", "out", "/Kfolder"}, "env phrase", 10,
         named("CANT_OPEN", "folder") + IS_A_DIRECTORY + NO_PASS_PHRASE},
        // Opens, but reading at offset 0 fails: nothing is mapped there.
        {"key file that fails to read", {"/D", "in", "out", "/K/proc/self/mem"}, std::nullopt, 10,
         named("ERROR_READING", "/proc/self/mem") + INPUT_OUTPUT_ERROR + NO_PASS_PHRASE},
        {"key file that fails to read, QUELM_KEY set", {"/E", "in", "out", "/K/proc/self/mem"},
         "env phrase", 10, named("ERROR_READING", "/proc/self/mem") + INPUT_OUTPUT_ERROR + NO_PASS_PHRASE},
        {"missing key file, silent, QUELM_KEY set", {"/S", "/E", "in", "out", "/Kmissing"},
         "env phrase", 10, named("CANT_OPEN", "missing") + NO_SUCH_FILE + NO_PASS_PHRASE},
        {"empty key file, QUELM_KEY set", {"/S", "/E", "in", "out", "/Kempty"}, "env phrase", 10,
         named("NO_KEY_READ", "empty") + NO_PASS_PHRASE},
        {"empty key file", {"/E", "in", "out", "/Kempty"}, std::nullopt, 10,
         named("NO_KEY_READ", "empty") + NO_PASS_PHRASE},
        {"missing input", {"/E", "missing", "out"}, std::nullopt, 13,
         "Encrypting missing to out\nCan't open missing\n" + NO_SUCH_FILE},
        {"folder as input", {"/D", "folder", "out"}, std::nullopt, 13,
         "Decrypting folder to out\nCan't open folder\n" + IS_A_DIRECTORY},
        {"output exists", {"/E", "in", "taken"}, std::nullopt, 14,
         "Encrypting in to taken\nCan't open taken\n" + NAME_TAKEN},
        {"output exists, silent", {"/S", "/E", "in", "taken"}, std::nullopt, 14,
         named("CANT_OPEN", "taken") + NAME_TAKEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions o = options();
        o.env["QUELM_KEY"] = c.key_env;
        PtySession session(c.args, o);
        // A prompt would wait for keys that never come.
        RunResult r = session.finish(5000);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, as_terminal_output(c.out));
        EXPECT_EQ(files(), (std::vector<std::string>{"empty", "folder", "in", "taken"}));
        EXPECT_EQ(read_file(dir.file("taken")), "already here");
    }
}

// A long phrase typed with a pause after the 255th key: the entry keeps
// the terminal and swallows the rest up to Enter, so none of it reaches
// the shell, its screen or its history.
TEST_F(Terminal, PauseAtTheLimitKeepsTheRestFromTheShell) {
    // The input is a pipe no one writes to yet: the run waits there,
    // with the entry over, while the terminal is looked at.
    ASSERT_EQ(::mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
    PtySession session({"/D", "in.fifo", "out"}, options());
    std::string shown;
    const std::string phrase(255, 'k');
    ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars(phrase)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(entry_settings(session.settings())) << "the entry still holds the terminal";
    session.type("rest of my phrase\r");
    ASSERT_TRUE(session.wait_for(shown + CLOSING_255));
    ASSERT_TRUE(settings_become(session, [&](const termios& now) {
        return same_settings(now, session.initial_settings());
    }));
    int other = ::open(session.terminal_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0) << session.terminal_name();
    char buffer[512];
    ssize_t got = ::read(other, buffer, sizeof buffer);
    int read_errno = errno;
    ::close(other);
    EXPECT_EQ(got, -1) << "left for the shell: " << std::string(buffer, got > 0 ? got : 0);
    EXPECT_EQ(read_errno, EAGAIN);

    int writer = ::open(dir.file("in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    ::close(writer);
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shown + CLOSING_255 + KEPT_255 +
                         as_terminal_output("Decrypting in.fifo to out\n" +
                                            terminal_progress(plain.size(), "decrypted") + "\n" +
                                            (RANDOM_WARNING + RANDOM_CAUSE)));
    EXPECT_EQ(read_file(dir.file("out")), decrypted_under(phrase, plain));
}

// Stars that take several rows of a narrow window: erasing goes back over
// the end of a row, and the closing line blanks every row, as the screen
// shows it.
TEST_F(Terminal, StarsOverSeveralRowsOfANarrowWindow) {
    // Rows enough for the run's lines after the entry, so the prompt stays.
    constexpr unsigned ROWS = 16;
    PtyOptions o = options();
    o.columns = 40;
    o.rows = ROWS;
    PtySession session({"/D", "in", "out"}, o);
    ASSERT_TRUE(session.wait_for(PROMPT_SCREEN));
    // Each key shows something: a star, or the blank of an erase.
    auto press = [&](const std::string& key, int times) {
        for (int i = 0; i < times; ++i) {
            std::size_t before = session.screen().size();
            session.send_key(key);
            ASSERT_TRUE(session.wait_for(key == "\x7f" ? " " : "*", before));
        }
    };
    auto screen = [&] {
        std::optional<std::vector<std::string>> lines = rendered_screen(session.screen(), 40, ROWS);
        return lines ? *lines : std::vector<std::string>{};
    };
    if (screen().empty()) {
        if (std::getenv("QUELM_REQUIRE_TOOLS")) FAIL() << "no screen renderer (python3-pyte)";
        GTEST_SKIP() << "no screen renderer (python3-pyte)";
    }
    // The prompt takes rows 0 and 1, the stars begin on row 2.
    const std::string prompt = PROMPT.substr(0, PROMPT.size() - 1);  // without its line end
    const std::string row(40, '*');
    press("a", 50);
    std::vector<std::string> s = screen();
    EXPECT_EQ(s[0] + s[1], prompt);
    EXPECT_EQ(s[2], row);
    EXPECT_EQ(s[3], std::string(10, '*'));
    press("\x7f", 15);  // back over the end of row 2
    s = screen();
    EXPECT_EQ(s[2], std::string(35, '*'));
    EXPECT_EQ(s[3], "");
    EXPECT_EQ(s[ROWS], "cursor 2 35");
    press("b", 5);  // row 2 full, the cursor still in it
    press("\x7f", 1);
    press("c", 3);
    s = screen();
    EXPECT_EQ(s[2], row);
    EXPECT_EQ(s[3], "**");
    press("\x7f", 3);
    s = screen();
    EXPECT_EQ(s[2], std::string(39, '*'));
    EXPECT_EQ(s[3], "");
    press("d", 11);  // 50 again, then Enter
    session.send_key("\r");
    RunResult r = session.finish();
    EXPECT_EQ(r.status, 0);
    s = screen();
    for (const std::string& line : s) EXPECT_EQ(line.find('*'), std::string::npos) << line;
    EXPECT_EQ(s[0] + s[1], prompt);
    EXPECT_EQ(s[2], "");
    EXPECT_EQ(s[3], "Decrypting in to out");
    EXPECT_EQ(s[4], terminal_progress(plain.size(), "decrypted").substr(1, 21));
    const std::string typed = std::string(35, 'a') + std::string(4, 'b') + std::string(11, 'd');
    EXPECT_EQ(read_file(dir.file("out")), decrypted_under(typed, plain));
}

// One row of stars longer than the classic closing line's 78 blanks, in
// a window wide enough to hold it: the closing still blanks every star.
TEST_F(Terminal, OneRowOfStarsPastTheClassicClosingLine) {
    struct Case {
        unsigned columns, stars;
    } cases[] = {{80, 78}, {80, 79}, {80, 80}, {100, 90}, {79, 79}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stars) + " stars in " + std::to_string(c.columns) + " columns");
        std::remove(dir.file("out").c_str());
        PtyOptions o = options();
        o.columns = c.columns;
        o.rows = 12;
        PtySession session({"/D", "in", "out"}, o);
        ASSERT_TRUE(session.wait_for(PROMPT_SCREEN));
        const std::size_t before = session.screen().size();
        session.send_key(std::string(c.stars, 'a'));
        ASSERT_TRUE(session.wait_for(std::string(c.stars, '*'), before));
        session.send_key("\r");
        RunResult r = session.finish();
        EXPECT_EQ(r.status, 0);
        std::optional<std::vector<std::string>> lines = rendered_screen(session.screen(), c.columns, 12);
        if (!lines) {
            if (std::getenv("QUELM_REQUIRE_TOOLS")) FAIL() << "no screen renderer (python3-pyte)";
            GTEST_SKIP() << "no screen renderer (python3-pyte)";
        }
        for (const std::string& line : *lines) EXPECT_EQ(line.find('*'), std::string::npos) << line;
        EXPECT_EQ(read_file(dir.file("out")), decrypted_under(std::string(c.stars, 'a'), plain));
    }
}

// A script's pipe on standard input and a log on standard output: the
// entry still happens at the terminal, and neither stream sees any of it.
// Warnings go to standard error, here the terminal.
TEST_F(Terminal, EntryBelongsToTheControllingTerminal) {
    const std::string pipe_data = "next-file.txt\nand another\n";
    struct Case {
        std::vector<std::string> switches;
        bool asks_again;
        const char* verb;  // nullptr: silent, nothing in the log
    } cases[] = {
        {{"/E"}, true, "Encrypting"},
        {{"/S", "/E"}, true, nullptr},
        {{"/D"}, false, "Decrypting"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string out = "out" + std::to_string(n);
        std::string log = dir.file("log" + std::to_string(n++));
        SCOPED_TRACE(out);
        PtyOptions o = options();
        o.stdin_data = pipe_data;
        o.output_file = log;
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"in", out});
        PtySession session(args, o);
        std::string shown;
        ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("typed phrase") + Keys{ENTER}));
        shown += CLOSING_SCREEN;
        if (c.asks_again) {
            ASSERT_TRUE(answer(session, shown, AGAIN_SCREEN, stars("typed phrase") + Keys{ENTER}));
            shown += CLOSING_SCREEN;
        }
        RunResult r = session.finish();
        EXPECT_EQ(r.status, 0);
        const std::string warning = c.asks_again ? "" : RANDOM_WARNING + RANDOM_CAUSE;
        EXPECT_EQ(r.out, shown + as_terminal_output(warning))
            << "the terminal shows the entry and the warnings, nothing else";
        std::string lines = c.verb ? rest_of_run("typed phrase", out, c.verb, false) : "";
        EXPECT_EQ(read_file(log), lines.substr(0, lines.size() - warning.size()));
        EXPECT_EQ(session.unread_input(), pipe_data) << "standard input is not read";
        EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
        const std::string result = read_file(dir.file(out));
        EXPECT_EQ(result, c.asks_again ? encrypted_under("typed phrase", plain)
                                       : decrypted_under("typed phrase", plain));
    }
}

// Keys the entry did not take stay in the terminal's queue; the shell would
// read them after the run, show them and keep them in its history.
TEST_F(Terminal, KeysTypedAheadAreDiscarded) {
    struct Case {
        const char* name;
        std::string typed;  // in one write, before the program reads any of it
        std::size_t stars;
        std::string phrase;
        std::string closing;
    } cases[] = {
        // The keys past the limit are swallowed up to Enter; the rest is
        // discarded when the entry ends.
        {"past the limit", std::string(255, 'k') + "swallowed\rleftover\r", 255,
         std::string(255, 'k'), CLOSING_255},
        {"after Enter", "secret\rleftover\r", 6, "secret", CLOSING_SCREEN},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is a pipe no one writes to yet: the run waits there,
        // with the entry over, while the terminal is looked at.
        std::string fifo = "in" + std::to_string(n) + ".fifo";
        std::string out = "out" + std::to_string(n++);
        ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
        PtySession session({"/D", fifo, out}, options());
        ASSERT_TRUE(session.wait_for(PROMPT_SCREEN));
        session.send_key(c.typed);
        ASSERT_TRUE(session.wait_for(PROMPT_SCREEN + std::string(c.stars, '*') + c.closing));
        ASSERT_TRUE(settings_become(session, [&](const termios& now) {
            return same_settings(now, session.initial_settings());
        }));

        int other = ::open(session.terminal_name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(other, 0) << session.terminal_name();
        char buffer[512];
        ssize_t got = ::read(other, buffer, sizeof buffer);
        int read_errno = errno;
        ::close(other);
        EXPECT_EQ(got, -1) << "read back: " << std::string(buffer, got > 0 ? got : 0);
        EXPECT_EQ(read_errno, EAGAIN);

        int writer = ::open(dir.file(fifo).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
        ::close(writer);
        RunResult r = session.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir.file(out)), decrypted_under(c.phrase, plain));
    }
}

// Every signal that would end the program puts the terminal back first;
// the ones the program ignores leave the entry going; the stop signals put
// it back while the program is stopped and take it again when it goes on.
TEST_F(Terminal, SignalsAtThePrompt) {
    if (UNDER_THREAD_SANITIZER) {
        GTEST_SKIP() << "ThreadSanitizer holds signals back to points of its own, and a "
                        "handler's re-raise with the default action does not end the process";
    }
    enum Effect { ENDS, IGNORED, STOPS };
    struct Case {
        int sig;
        Effect effect;
    } cases[] = {
        {SIGTERM, ENDS},   {SIGHUP, ENDS},    {SIGINT, ENDS},     {SIGQUIT, ENDS},
        {SIGALRM, ENDS},   {SIGUSR1, ENDS},   {SIGUSR2, ENDS},    {SIGXCPU, ENDS},
        {SIGVTALRM, ENDS}, {SIGPROF, ENDS},   {SIGPOLL, ENDS},    {SIGPWR, ENDS},
        {SIGSTKFLT, ENDS}, {SIGSYS, ENDS},    {SIGTRAP, ENDS},    {SIGABRT, ENDS},
        {SIGBUS, ENDS},    {SIGFPE, ENDS},    {SIGILL, ENDS},     {SIGSEGV, ENDS},
        {SIGRTMIN, ENDS},  {SIGRTMAX, ENDS},
        {SIGPIPE, IGNORED}, {SIGXFSZ, IGNORED},
        {SIGTSTP, STOPS},  {SIGTTIN, STOPS},  {SIGTTOU, STOPS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        PtyOptions o = options();
        o.job_control = c.effect == STOPS;
        PtySession session({"/D", "in", "out"}, o);
        std::string shown;
        ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("ab")));
        ASSERT_TRUE(entry_settings(session.settings()));
        session.send_signal(c.sig);
        if (c.effect == ENDS) {
            RunResult r = session.finish();
            EXPECT_EQ(r.signal, c.sig);
            EXPECT_FALSE(r.core_dumped);
            EXPECT_EQ(r.out, shown);
            EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
            EXPECT_FALSE(file_exists(dir.file("out")));
            continue;
        }
        if (c.effect == STOPS) {
            ASSERT_TRUE(session.wait_stopped());
            EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
            session.send_signal(SIGCONT);
            EXPECT_TRUE(settings_become(session, entry_settings));
        }
        ASSERT_TRUE(answer(session, shown, "", stars("cdef") + Keys{ENTER}));
        RunResult r = session.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, shown + CLOSING_SCREEN + as_terminal_output(rest_of_run("abcdef", "out", "Decrypting")));
        EXPECT_TRUE(same_settings(session.settings(), session.initial_settings()));
        EXPECT_EQ(read_file(dir.file("out")), decrypted_under("abcdef", plain));
        ::unlink(dir.file("out").c_str());
    }
}

// A core file would hold the pass phrase typed so far and everything else
// the process knows; the program writes none, even where the user allows.
TEST_F(Terminal, NoCoreFile) {
    if (UNDER_THREAD_SANITIZER) {
        GTEST_SKIP() << "ThreadSanitizer holds signals back to points of its own, and a "
                        "handler's re-raise with the default action does not end the process";
    }
    for (int sig : {SIGQUIT, SIGABRT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        PtyOptions o = options();
        o.core_files = true;
        PtySession session({"/E", "in", "out"}, o);
        std::string shown;
        ASSERT_TRUE(answer(session, shown, PROMPT_SCREEN, stars("secret")));
        session.send_signal(sig);
        RunResult r = session.finish();
        EXPECT_EQ(r.signal, sig);
        EXPECT_FALSE(r.core_dumped);
        EXPECT_EQ(files(), std::vector<std::string>{"in"});
    }
}

}  // namespace
