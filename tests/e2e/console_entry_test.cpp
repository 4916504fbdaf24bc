// The starred console entry: the step over keys, the decoding of terminal
// escape sequences, and the whole prompt on a real pseudo-terminal.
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
#include "front/console_entry.hpp"
#include "platform/terminal_keys.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/process.hpp"
#include "support/pty.hpp"

namespace {

using namespace testing_support;
using front::EntryState;
using front::EntryStep;
using platform::DecodedKeys;
using platform::KeyDecoder;

constexpr std::uint16_t two(std::uint8_t second) { return 256 + second; }

std::vector<std::uint16_t> keys_of(const std::string& text) {
    std::vector<std::uint16_t> keys;
    for (unsigned char c : text) keys.push_back(c);
    return keys;
}

std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The step over keys ----

struct EntryCase {
    const char* name;
    std::vector<std::uint16_t> keys;
    std::uint16_t size;
    std::string text;           // the buffer's text at the end
    std::string echo;           // everything shown, in order
    std::size_t keys_taken;     // keys taken when the entry ended; keys.size()+1: it did not end
};

TEST(EntryStep, KeysAct) {
    const std::size_t open = 1000;
    const EntryCase cases[] = {
        {"Enter at once", {13}, 256, "", "", 1},
        {"line feed ends too", keys_of("ab\n"), 256, "ab", "**", 3},
        {"typed then Enter", keys_of("secret\r"), 256, "secret", "******", 7},
        {"erase the third, type a fourth", keys_of("abc\bd\r"), 256, "abd", "***\b \b*", 6},
        {"DEL erases too", keys_of("abc\x7f\x7f\r"), 256, "a", "***\b \b\b \b", 6},
        {"erase on empty shows nothing", keys_of("\b\x7f" "a\b\b\r"), 256, "", "*\b \b", 6},
        {"Esc discards", keys_of("abc\x1b"), 256, "", "***", 4},
        {"Ctrl-C discards", keys_of("abc\x03"), 256, "", "***", 4},
        {"keys after the end are not taken", keys_of("ab\rcd"), 256, "ab", "**", 3},
        {"control codes are stored", keys_of("\t\x01\x1a\x1c\x7e\xff\r"), 256, "\t\x01\x1a\x1c\x7e\xff",
         "******", 7},
        {"a cursor key is its second code", std::vector<std::uint16_t>{two(72)} + keys_of("abc\r"), 256,
         "Habc", "****", 5},
        {"second codes have no effect of their own",
         {two(3), two(8), two(10), two(13), two(27), two(127), 13}, 256, "\x03\b\n\r\x1b\x7f", "******", 7},
        {"erase removes a two-part key", {two(59), 8, 13}, 256, "", "*\b \b", 3},
        {"limit ends without Enter", keys_of("abcdef"), 4, "abc", "***", 3},
        {"limit of 255", keys_of(std::string(300, 'x')), 256, std::string(255, 'x'),
         std::string(255, '*'), 255},
        {"erase below the limit goes on", keys_of("ab\bcd"), 4, "acd", "**\b \b**", 5},
        {"no end without an ending key", keys_of("abc"), 256, "abc", "***", open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(c.size + 1, '#');  // the last byte is a guard
        EntryState state;
        ASSERT_TRUE(front::entry_start(state, buffer.data(), c.size));
        std::string echo;
        std::size_t taken = 0;
        bool ended = false;
        bool discarded = false;
        for (std::uint16_t key : c.keys) {
            EntryStep step = front::entry_take_key(state, key);
            ++taken;
            echo += step.echo;
            discarded = key == 27 || key == 3;
            if (!discarded) {
                ASSERT_LT(state.count, c.size);
                ASSERT_EQ(buffer[state.count], '\0') << "after key " << taken;
            }
            if (step.ends) {
                ended = true;
                break;
            }
        }
        EXPECT_EQ(ended ? taken : open, c.keys_taken);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        EXPECT_EQ(echo, c.echo);
        EXPECT_EQ(buffer[c.size], '#') << "written past the buffer";
    }
}

TEST(EntryStep, BufferTooSmallTakesNoKey) {
    char one[2] = {'x', '#'};
    EntryState state;
    EXPECT_FALSE(front::entry_start(state, one, 1));
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], '#');
    char none[1] = {'#'};
    EXPECT_FALSE(front::entry_start(state, none, 0));
    EXPECT_EQ(none[0], '#');
    char two_bytes[3] = {'x', 'x', '#'};
    ASSERT_TRUE(front::entry_start(state, two_bytes, 2));
    EXPECT_TRUE(front::entry_take_key(state, 'a').ends);
    EXPECT_STREQ(two_bytes, "a");
    EXPECT_EQ(two_bytes[2], '#');
}

// ---- Escape sequences ----

constexpr int PAUSE = -1;  // no byte came within the wait

std::vector<int> bytes(const std::string& text) {
    std::vector<int> events;
    for (unsigned char c : text) events.push_back(c);
    return events;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint16_t> decode(const std::vector<int>& events, bool* waiting_at_end = nullptr) {
    KeyDecoder decoder;
    platform::decoder_reset(decoder);
    std::vector<std::uint16_t> keys;
    for (int e : events) {
        DecodedKeys got = e == PAUSE ? platform::decoder_take_pause(decoder)
                                     : platform::decoder_take_byte(decoder, static_cast<std::uint8_t>(e));
        for (int i = 0; i < got.count; ++i) keys.push_back(got.keys[i]);
    }
    if (waiting_at_end) *waiting_at_end = platform::decoder_waiting(decoder);
    return keys;
}

TEST(KeyDecoder, Sequences) {
    const std::uint16_t unknown = two(platform::UNKNOWN_SECOND_CODE);
    struct Case {
        const char* name;
        std::vector<int> events;
        std::vector<std::uint16_t> keys;
    } cases[] = {
        {"plain bytes", bytes("aZ\t\r\x7f\xc3\xa9"), {'a', 'Z', 9, 13, 127, 0xC3, 0xA9}},
        {"NUL is Ctrl-@", {0, 'a'}, {two(3), 'a'}},
        {"pause while idle", bytes("a") + std::vector<int>{PAUSE, PAUSE}, {'a'}},
        {"lone Esc", bytes("\x1b") + std::vector<int>{PAUSE}, {27}},
        {"Esc Esc", bytes("\x1b\x1b") + std::vector<int>{PAUSE}, {27, 27}},
        {"Esc then a sequence", bytes("\x1b\x1b[A"), {27, two(72)}},
        {"cursor keys, CSI", bytes("\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F"),
         {two(72), two(80), two(77), two(75), two(71), two(79)}},
        {"cursor keys, SS3", bytes("\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF"),
         {two(72), two(80), two(77), two(75), two(71), two(79)}},
        {"parameter 1 means none", bytes("\x1b[1A"), {two(72)}},
        {"editing keys", bytes("\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~"),
         {two(71), two(82), two(83), two(79), two(73), two(81), two(71), two(79)}},
        {"F1 to F4, SS3", bytes("\x1bOP\x1bOQ\x1bOR\x1bOS"), {two(59), two(60), two(61), two(62)}},
        {"F1 to F5, VT", bytes("\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"),
         {two(59), two(60), two(61), two(62), two(63)}},
        {"F6 to F12", bytes("\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"),
         {two(64), two(65), two(66), two(67), two(68), two(133), two(134)}},
        {"F1 to F5, Linux console", bytes("\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"),
         {two(59), two(60), two(61), two(62), two(63)}},
        {"sequence then text", bytes("\x1b[Aabc"), {two(72), 'a', 'b', 'c'}},
        {"modified key is one unknown key", bytes("\x1b[1;5Aa"), {unknown, 'a'}},
        {"unknown number", bytes("\x1b[99~"), {unknown}},
        {"unknown final", bytes("\x1b[Z\x1bOx\x1b[[Z"), {unknown, unknown, unknown}},
        {"Alt and a letter", bytes("\x1bxa"), {unknown, 'a'}},
        {"intermediate byte", bytes("\x1b[1$~"), {unknown}},
        {"overlong parameters", bytes("\x1b[123456789012345~"), {unknown}},
        {"cut off by a pause", bytes("\x1b[1") + std::vector<int>{PAUSE} + bytes("~"), {unknown, '~'}},
        {"SS3 cut off by a pause", bytes("\x1bO") + std::vector<int>{PAUSE}, {unknown}},
        {"Linux form cut off", bytes("\x1b[[") + std::vector<int>{PAUSE}, {unknown}},
        {"control byte breaks a sequence off", bytes("\x1b[1\r"), {unknown, 13}},
        {"Esc breaks a sequence off", bytes("\x1b[2\x1b[A"), {unknown, two(72)}},
        {"NUL breaks a sequence off", {27, 'O', 0}, {unknown, two(3)}},
        {"high byte breaks a sequence off", bytes("\x1b[\xc3"), {unknown, 0xC3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool waiting = true;
        EXPECT_EQ(decode(c.events, &waiting), c.keys);
        EXPECT_FALSE(waiting);
    }
}

TEST(KeyDecoder, WaitsOnlyInsideASequence) {
    bool waiting = false;
    decode(bytes("\x1b"), &waiting);
    EXPECT_TRUE(waiting);
    decode(bytes("\x1b[12"), &waiting);
    EXPECT_TRUE(waiting);
    decode(bytes("\x1b[12~"), &waiting);
    EXPECT_FALSE(waiting);
    decode(bytes("abc"), &waiting);
    EXPECT_FALSE(waiting);
}

TEST(KeyDecoder, NoByteOfASequenceLeaksIntoTheText) {
    // Whatever ends a sequence, it gives exactly one two-part key and
    // never an ordinary byte of its own.
    for (int final_byte = 0x40; final_byte <= 0x7E; ++final_byte) {
        for (const std::string start : {"\x1b[", "\x1b[9;9", "\x1bO", "\x1b[["}) {
            if (start == "\x1b[" && final_byte == '[') continue;  // the Linux console's F keys follow
            std::vector<int> events = bytes(start) + std::vector<int>{final_byte};
            std::vector<std::uint16_t> keys = decode(events);
            ASSERT_EQ(keys.size(), 1u) << start.substr(1) << static_cast<char>(final_byte);
            EXPECT_GE(keys[0], 256) << start.substr(1) << static_cast<char>(final_byte);
            EXPECT_NE(keys[0], 256) << "a second code of 0 would end the text";
        }
    }
}

// ---- On a pseudo-terminal ----

const std::string PROMPT_SCREEN =
    as_terminal_output("Please enter your pass phrase (case sensitive):\n");
const std::string CLOSING_SCREEN = as_terminal_output("\r" + std::string(78, ' ') + "\n");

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

class Terminal : public ::testing::Test {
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
    TempDir dir;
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
