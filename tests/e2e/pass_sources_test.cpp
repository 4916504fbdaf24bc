// Where the pass phrase comes from when the command line gives none: the
// key file, QUELM_KEY, then standard input; their messages and their order,
// through the built program.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"

namespace {

using namespace testing_support;

// Prompt, one star per byte, closing line: the screen of an entry from
// standard input that is not a terminal.
std::string entry_screen(std::size_t stars) { return PROMPT + std::string(stars, '*') + CLOSING; }

class Sources : public ProgramTest {
protected:
    void SetUp() override { write_file(dir.file("in"), plain); }

    // QUELM_KEY as given (nullopt: not defined), standard input as given.
    RunResult quelm(const std::vector<std::string>& args, std::optional<std::string> key_env,
                    std::optional<std::string> stdin_data = std::nullopt) const {
        RunOptions options;
        options.env["QUELM_KEY"] = key_env;
        options.stdin_data = stdin_data;
        return ProgramTest::quelm(args, options);
    }

    // What follows the pass-phrase messages of an encryption into `out`.
    std::string rest_of_run(std::size_t phrase_length, bool verbose,
                            const std::string& out = "out") const {
        std::string text = phrase_length < 6 ? SHORT_WARNING : "";
        if (verbose) text += "Encrypting in to " + out + "\n" + progress(plain.size(), "encrypted") + "\n";
        return text;
    }

    // A key file as it should be: only its owner may read it.
    void write_key(const std::string& name, const std::string& data) const {
        write_file(dir.file(name), data);
        ::chmod(dir.file(name).c_str(), 0600);
    }

    const std::string plain = pseudo_random_bytes(1000, 7);
};

TEST_F(Sources, HelperMatchesTheProgram) {
    ASSERT_EQ(quelm({"/E", "in", "ref", "/Pmy", "phrase"}, std::nullopt).status, 0);
    EXPECT_EQ(read_file(dir.file("ref")), encrypted_under("my phrase", plain));
}

TEST_F(Sources, ChainMessagesAndOrder) {
    write_key("key.txt", "file phrase");
    // Others may read it, but it gives no key: nothing to warn about.
    write_file(dir.file("empty"), "");
    ::mkdir(dir.file("folder").c_str(), 0700);
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::optional<std::string> key_env;
        std::optional<std::string> stdin_data;
        std::string messages;              // printed before the rest of the run
        std::optional<std::string> phrase;  // nullopt: no pass phrase, status 10
    } cases[] = {
        {"key file", {"/Kkey.txt"}, std::nullopt, std::nullopt,
         "Using pass phrase from key.txt\n", "file phrase"},
        {"key file wins over QUELM_KEY", {"/Kkey.txt"}, "env phrase", std::nullopt,
         "Using pass phrase from key.txt\n", "file phrase"},
        // A named key file is the one source: when it gives nothing, the
        // run ends, and neither QUELM_KEY nor standard input is asked.
        {"missing key file", {"/Kmissing"}, "env phrase", "typed phrase\n",
         "Can't open missing\n" + NO_SUCH_FILE, std::nullopt},
        {"folder as key file", {"/Kfolder"}, "env phrase", "typed phrase\n",
         "Can't open folder\n" + IS_A_DIRECTORY, std::nullopt},
        {"key file that fails to read", {"/K/proc/self/mem"}, "env phrase", "typed phrase\n",
         "Error reading /proc/self/mem\n" + INPUT_OUTPUT_ERROR, std::nullopt},
        {"empty key file", {"/Kempty"}, "env phrase", "typed phrase\n",
         "No key read from file empty\n", std::nullopt},
        {"missing key file, no QUELM_KEY", {"/Kmissing"}, std::nullopt, "typed phrase\n",
         "Can't open missing\n" + NO_SUCH_FILE, std::nullopt},
        {"empty key file, no QUELM_KEY", {"/Kempty"}, std::nullopt, "typed phrase\n",
         "No key read from file empty\n", std::nullopt},
        {"QUELM_KEY", {}, "env phrase", "not asked\n", FROM_ENV, "env phrase"},
        {"empty QUELM_KEY ends the chain", {}, "", "not asked\n", FROM_ENV, std::nullopt},
        {"short QUELM_KEY", {}, "abc", std::nullopt, FROM_ENV, "abc"},
        {"typed", {}, std::nullopt, "typed phrase\n", entry_screen(12), "typed phrase"},
        {"silent key file", {"/S", "/Kkey.txt"}, "env phrase", std::nullopt, "", "file phrase"},
        // Each failure of the key file is an error: /S does not hide it.
        {"silent missing key file", {"/S", "/Kmissing"}, "env phrase", std::nullopt,
         "Can't open missing\n" + NO_SUCH_FILE, std::nullopt},
        {"silent empty key file", {"/S", "/Kempty"}, "env phrase", std::nullopt,
         "No key read from file empty\n", std::nullopt},
        {"silent empty QUELM_KEY", {"/S"}, "", std::nullopt, "", std::nullopt},
        {"silent prompt", {"/S"}, std::nullopt, "typed phrase\n", entry_screen(12),
         "typed phrase"},
        {"empty /K rest names no key file", {"/K"}, "env phrase", std::nullopt, FROM_ENV,
         "env phrase"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "out" + std::to_string(n++);
        std::vector<std::string> args = {"/E", "in", out};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        bool verbose = c.switches.empty() || c.switches[0] != "/S";
        RunResult r = quelm(args, c.key_env, c.stdin_data);
        if (c.phrase) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, c.messages + rest_of_run(c.phrase->size(), verbose, out));
            ASSERT_TRUE(file_exists(dir.file(out)));
            EXPECT_EQ(read_file(dir.file(out)), encrypted_under(*c.phrase, plain));
        } else {
            EXPECT_EQ(r.status, 10);
            EXPECT_EQ(r.out, c.messages + NO_PASS_PHRASE);
            EXPECT_FALSE(file_exists(dir.file(out)));
        }
    }
}

TEST_F(Sources, KeyFileBytesAreTakenRaw) {
    const std::string first_256 = pseudo_random_bytes(256, 3);
    struct Case {
        const char* name;
        std::string content;
        std::string phrase;
    } cases[] = {
        {"line end belongs to it", "word phrase\n", "word phrase\n"},
        {"CR LF and trailing blanks", "word phrase  \r\n", "word phrase  \r\n"},
        {"zero bytes inside", std::string("ab\0cd\0\0ef", 9), std::string("ab\0cd\0\0ef", 9)},
        {"only zero bytes", std::string(4, '\0'), std::string(4, '\0')},
        {"exactly 256 bytes", first_256, first_256},
        {"only the first 256 of 300", first_256 + pseudo_random_bytes(44, 4), first_256},
        {"3 bytes draw the warning", "abc", "abc"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = "key" + std::to_string(n);
        std::string out = "out" + std::to_string(n++);
        write_key(key, c.content);
        RunResult r = quelm({"/E", "in", out, "/K" + key}, std::nullopt);
        EXPECT_EQ(r.status, 0);
        const std::string warning = c.phrase.back() == '\n' ? line_end_warning(key) : "";
        EXPECT_EQ(r.out, warning + "Using pass phrase from " + key + "\n" +
                             rest_of_run(c.phrase.size(), true, out));
        EXPECT_EQ(read_file(dir.file(out)), encrypted_under(c.phrase, plain));
    }
    // A line end makes another key than the same word on the command line.
    ASSERT_EQ(quelm({"/E", "in", "by-p", "/Pword", "phrase"}, std::nullopt).status, 0);
    EXPECT_NE(read_file(dir.file("by-p")), read_file(dir.file("out0")));
}

TEST_F(Sources, KeyFileFromPipeEqualsRegularFile) {
    const std::string content = pseudo_random_bytes(300, 5);
    write_key("key.bin", content);
    ASSERT_EQ(::mkfifo(dir.file("key.fifo").c_str(), 0600), 0);
    // The writer hands over the bytes in two parts with a pause between,
    // as a pipe from another program may: one read would see only the first.
    std::thread writer([&] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // a reader gone early is no crash
        int fd = ::open(dir.file("key.fifo").c_str(), O_WRONLY);
        if (fd < 0) return;
        [[maybe_unused]] ssize_t a = ::write(fd, content.data(), 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        [[maybe_unused]] ssize_t b = ::write(fd, content.data() + 100, content.size() - 100);
        ::close(fd);
    });
    RunResult piped = quelm({"/E", "in", "from-pipe", "/Kkey.fifo"}, std::nullopt);
    // Releases the writer if the program never opened the pipe.
    int unblock = ::open(dir.file("key.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) ::close(unblock);
    RunResult regular = quelm({"/E", "in", "from-file", "/Kkey.bin"}, std::nullopt);

    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "Using pass phrase from key.fifo\n" + rest_of_run(256, true, "from-pipe"));
    EXPECT_EQ(regular.status, 0);
    ASSERT_TRUE(file_exists(dir.file("from-pipe")));
    EXPECT_EQ(read_file(dir.file("from-pipe")), read_file(dir.file("from-file")));
    EXPECT_EQ(read_file(dir.file("from-pipe")), encrypted_under(content.substr(0, 256), plain));
}

// Whoever may read the key file has the key. The warning shows whatever
// /S says, and the run goes on.
TEST_F(Sources, KeyFileOthersMayRead) {
    struct Case {
        mode_t mode;
        bool silent;
        bool warned;
    } cases[] = {
        {0600, false, false}, {0400, false, false}, {0620, false, false}, {0602, false, false},
        {0640, false, true},  {0604, false, true},  {0644, false, true},  {0644, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string key = "key" + std::to_string(n);
        std::string out = "out" + std::to_string(n++);
        SCOPED_TRACE(key);
        write_file(dir.file(key), "file phrase");
        ASSERT_EQ(::chmod(dir.file(key).c_str(), c.mode), 0);
        std::vector<std::string> args = {"/E", "in", out, "/K" + key};
        if (c.silent) args.insert(args.begin(), "/S");
        RunResult r = quelm(args, "env phrase");
        EXPECT_EQ(r.status, 0);
        std::string expected = c.warned ? key_file_warning(key) : "";
        if (!c.silent) expected += "Using pass phrase from " + key + "\n";
        EXPECT_EQ(r.out, expected + rest_of_run(11, !c.silent, out));
        EXPECT_EQ(read_file(dir.file(out)), encrypted_under("file phrase", plain));
    }
}

// The way for a script to hand over raw bytes: /K/dev/stdin, with a pipe.
TEST_F(Sources, RawKeyFromStandardInput) {
    const std::string key = std::string("raw\0bytes\n", 10) + pseudo_random_bytes(40, 9);
    RunOptions options;
    options.stdin_data = key;
    RunResult r = ProgramTest::quelm({"/E", "in", "out", "/K/dev/stdin"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Using pass phrase from /dev/stdin\n" + rest_of_run(key.size(), true, "out"));
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under(key, plain));

    // An ordinary user's process, closed to others, still reopens its own
    // standard input (/dev/stdin is /proc/self/fd/0). A pipe can be opened
    // again only by its creator's user, so here the shell gives a file.
    if (::geteuid() != 0) return;
    write_key("key.bin", key);
    ASSERT_EQ(::chown(dir.file("key.bin").c_str(), NOBODY_UID, NOBODY_UID), 0);
    ::chmod(dir.path().c_str(), 0777);
    options = RunOptions{};
    options.shell_prefix = "exec <key.bin";
    options.run_as_uid = NOBODY_UID;
    r = ProgramTest::quelm({"/E", "in", "by-user", "/K/dev/stdin"}, options);
    if (unprivileged_run_failed_to_start(r)) {
        GTEST_SKIP() << "the program cannot be started as an unprivileged user here";
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Using pass phrase from /dev/stdin\n" + rest_of_run(key.size(), true, "by-user"));
    EXPECT_EQ(read_file(dir.file("by-user")), encrypted_under(key, plain));
}

// Standard input that is the input file holds the data, not a pass phrase:
// `quelm /E a b < a` has no pass phrase rather than the file's first line.
TEST_F(Sources, StandardInputThatIsTheInputFile) {
    write_file(dir.file("letter"), "first line\nsecond line\n");
    const std::string dev_stdin =
        std::filesystem::path("/dev/stdin").lexically_relative(std::filesystem::canonical(dir.path()));
    struct Case {
        const char* name;
        std::string input;
        std::string shell_prefix;
        std::optional<std::string> stdin_data;
    } cases[] = {
        {"redirected from the input file", "letter", "exec <letter", std::nullopt},
        {"the input named as standard input", dev_stdin, "", "first line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.shell_prefix = c.shell_prefix;
        options.stdin_data = c.stdin_data;
        RunResult r = ProgramTest::quelm({"/E", c.input, "out"}, options);
        EXPECT_EQ(r.status, 10);
        EXPECT_EQ(r.out, NO_PASS_PHRASE);
        EXPECT_FALSE(file_exists(dir.file("out")));
    }
}

TEST_F(Sources, KeyFileReadErrorIsNoLength) {
    // Opens, but reading at offset 0 fails: nothing is mapped there.
    const std::string name = "/proc/self/mem";
    for (const std::optional<std::string>& key_env :
         {std::optional<std::string>("env phrase"), std::optional<std::string>()}) {
        SCOPED_TRACE(key_env ? "QUELM_KEY set" : "no QUELM_KEY");
        RunResult r = quelm({"/S", "/E", "in", "out", "/K" + name}, key_env, "typed phrase\n");
        EXPECT_EQ(r.status, 10);
        EXPECT_EQ(r.out, "Error reading " + name + "\n" + INPUT_OUTPUT_ERROR + NO_PASS_PHRASE);
        EXPECT_FALSE(file_exists(dir.file("out")));
    }
}

TEST_F(Sources, OverlongQuelmKeyIsRefusedNotCut) {
    const std::string longest(256, 'k');
    RunResult ok = quelm({"/E", "in", "out1"}, longest);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, FROM_ENV + rest_of_run(256, true, "out1"));
    EXPECT_EQ(read_file(dir.file("out1")), encrypted_under(longest, plain));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/E", "in", "out2"}, {"/S", "/E", "in", "out2"}}) {
        RunResult r = quelm(args, longest + "k", "typed phrase\n");
        EXPECT_EQ(r.status, 10);
        EXPECT_EQ(r.out, ENV_TOO_LONG + NO_PASS_PHRASE);
        EXPECT_FALSE(file_exists(dir.file("out2")));
    }
}

TEST_F(Sources, StandardInputThatIsNotATerminal) {
    struct Case {
        const char* name;
        std::string input;
        std::string echo;  // what the entry shows between prompt and closing line
        std::optional<std::string> phrase;
    } cases[] = {
        {"line end ends it", "my phrase\nmore", std::string(9, '*'), "my phrase"},
        {"carriage return ends it", "my phrase\rmore", std::string(9, '*'), "my phrase"},
        {"end of input ends it as Enter would", "my phrase", std::string(9, '*'), "my phrase"},
        {"nothing at all", "", "", std::nullopt},
        {"Esc is not decoded", "ab\x1b[Acdef\n", "**", std::nullopt},
        {"Ctrl-C discards", "abcdef\x03ghi\n", "******", std::nullopt},
        {"both erase codes", "abcx\x7f\x08" "def\n", "****\b \b\b \b***", "abdef"},
        {"erase on empty shows nothing", "\x08\x7fphrase1\n", "*******", "phrase1"},
        {"zero then a second code", std::string("ab\0\x03" "cd\0\ref\n", 11), "********",
         "ab\x03" "cd\ref"},
        {"zero at the end", std::string("abcdef\0", 7), "******", "abcdef"},
        {"tab and high bytes stored", "\t\xc3\xa9\xff" "ab\n", "******", "\t\xc3\xa9\xff" "ab"},
        {"255 bytes end it", std::string(300, 'x'), std::string(255, '*'), std::string(255, 'x')},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "out" + std::to_string(n++);
        RunResult r = quelm({"/E", "in", out}, std::nullopt, c.input);
        const std::string screen = PROMPT + c.echo + CLOSING;
        if (c.phrase) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, screen + rest_of_run(c.phrase->size(), true, out));
            EXPECT_EQ(read_file(dir.file(out)), encrypted_under(*c.phrase, plain));
        } else {
            EXPECT_EQ(r.status, 10);
            EXPECT_EQ(r.out, screen + NO_PASS_PHRASE);
        }
    }
}

TEST_F(Sources, OneTextOneKey) {
    ASSERT_EQ(quelm({"/E", "in", "by-p", "/Pmy", "phrase"}, std::nullopt).status, 0);
    ASSERT_EQ(quelm({"/E", "in", "by-env"}, "my phrase").status, 0);
    ASSERT_EQ(quelm({"/E", "in", "by-stdin"}, std::nullopt, "my phrase\n").status, 0);
    const std::string expected = read_file(dir.file("by-p"));
    EXPECT_EQ(read_file(dir.file("by-env")), expected);
    EXPECT_EQ(read_file(dir.file("by-stdin")), expected);
}

}  // namespace
