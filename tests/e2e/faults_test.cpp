// Faults, through the built program where they can happen: a full file
// system, the file-size limit, slow input and signals, standard output
// lost, words at and around their limits, and secrets kept out of sight.
// Every case checks the message, the status and the files left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"
#include "front/options.hpp"
#include "front/run.hpp"
#include "support/descriptors.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

const std::string PHRASE = "correct horse battery";
const std::string P_WORD = "/P" + PHRASE;  // one word that holds blanks
using filecrypt::PIECE_SIZE;

// Starts the program in `cwd` with `fds` as its descriptors 0, 1 and 2
// (CLOSED leaves one closed).
pid_t start_with(const std::vector<std::string>& args, const std::string& cwd,
                 const int (&fds)[3], mode_t umask_value = 022) {
    ChildSetup setup;
    setup.cwd = cwd;
    for (int i = 0; i < 3; ++i) setup.fds[i] = fds[i];
    setup.umask_value = umask_value;
    return start_quelm(args, setup);
}

int open_or_fail(const char* path, int flags) {
    int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0) ADD_FAILURE() << path << ": " << std::strerror(errno);
    return fd;
}

// Opens a FIFO for writing once the program has it open for reading; an
// open without O_NONBLOCK would hang for good if the program never came.
int open_fifo_writer(const std::string& path, pid_t reader) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO || ::waitpid(reader, nullptr, WNOHANG) != 0 ||
            std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program never opened " << path;
            return -1;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// While it lives, a write to a pipe that lost its reader fails with EPIPE
// instead of ending the test: a program that gives up early must fail the
// test, not kill it.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() { previous_ = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoreSigpipe() { std::signal(SIGPIPE, previous_); }
    IgnoreSigpipe(const IgnoreSigpipe&) = delete;
    IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

private:
    void (*previous_)(int);
};

// A word of exactly `length` bytes that names `leaf` in the current folder:
// "./" steps (and one "//" for an odd count) in front of it. Path components
// stay short, so only the field limit is tried, not the system's.
std::string long_path(const std::string& leaf, std::size_t length) {
    std::size_t rest = length - 2 - leaf.size();
    std::string path = "./" + std::string(rest % 2, '/');
    for (std::size_t i = 0; i < rest / 2; ++i) path += "./";
    return path + leaf;
}

std::vector<std::string> folder_content(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Faults : public ProgramTest {};

// ---- The system refuses a write.

// A tmpfs of its own, mounted on a folder of the test and unmounted after.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& path, const std::string& size, unsigned long flags = 0)
        : path_(path) {
        std::filesystem::create_directory(path);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | flags,
                           ("size=" + size).c_str()) == 0;
        error_ = mounted_ ? "" : std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_ && ::umount(path_.c_str()) != 0) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

// A plain input, a large one (read ahead on worker threads), and their
// encrypted forms, written into the folder; none may change in a run.
struct FaultInputs {
    std::string plain, large, encrypted, large_encrypted;

    FaultInputs(const TempDir& dir, std::size_t plain_size, unsigned plain_seed,
                unsigned large_seed)
        : plain(pseudo_random_bytes(plain_size, plain_seed)),
          large(pseudo_random_bytes(3000000, large_seed)),
          encrypted(encrypted_under(PHRASE, plain)),
          large_encrypted(encrypted_under(PHRASE, large)) {
        write_file(dir.file("plain"), plain);
        write_file(dir.file("encrypted"), encrypted);
        write_file(dir.file("large"), large);
        write_file(dir.file("large-encrypted"), large_encrypted);
    }

    void expect_unchanged(const TempDir& dir) const {
        EXPECT_TRUE(read_file(dir.file("plain")) == plain);
        EXPECT_TRUE(read_file(dir.file("encrypted")) == encrypted);
        EXPECT_TRUE(read_file(dir.file("large")) == large);
        EXPECT_TRUE(read_file(dir.file("large-encrypted")) == large_encrypted);
    }
};

TEST_F(Faults, FullFileSystemEndsWithWriteErrorAndKeepsWhatWasStored) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const FaultInputs inputs(dir, 100000, 61, 60);
    const std::string& plain = inputs.plain;
    const std::string& large = inputs.large;
    const std::string& encrypted = inputs.encrypted;
    const std::string& large_encrypted = inputs.large_encrypted;
    SmallFileSystem small(dir.file("small"), "64k");
    if (!small.mounted()) GTEST_SKIP() << "the system refused to mount a tmpfs: " << small.error();

    struct Case {
        const char* direction;
        std::string in;
        const std::string& whole_output;
    } cases[] = {
        {"/E", "plain", encrypted},
        {"/D", "encrypted", plain},
        {"/E", "large", large_encrypted},
        {"/D", "large-encrypted", large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const bool enc = c.direction[1] == 'E';
        RunResult r = quelm({c.direction, c.in, "small/out", P_WORD});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 15);
        std::string stored = read_file(dir.file("small/out"));
        EXPECT_LT(stored.size(), plain.size());
        EXPECT_GE(stored.size(), PIECE_SIZE) << "the file system holds 64 KiB";
        EXPECT_TRUE(stored == c.whole_output.substr(0, stored.size()));
        EXPECT_EQ(r.out, run_header(enc ? "Encrypting" : "Decrypting", c.in, "small/out") +
                             count_before_error(stored.size(), enc ? "encrypted" : "decrypted") +
                             "Error writing to small/out\n" + NO_SPACE);
        std::filesystem::remove(dir.file("small/out"));
    }
    inputs.expect_unchanged(dir);
}

TEST_F(Faults, ReadOnlyFileSystemRefusesTheOutput) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    write_file(dir.file("plain"), "plain");
    SmallFileSystem read_only(dir.file("ro"), "64k", MS_RDONLY);
    if (!read_only.mounted()) GTEST_SKIP() << "the system refused to mount a tmpfs: " << read_only.error();
    RunResult r = quelm({"/E", "plain", "ro/out", P_WORD});
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.out, run_header("Encrypting", "plain", "ro/out") + "Can't open ro/out\n" +
                         READ_ONLY_FILE_SYSTEM);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("ro")));
}

TEST_F(Faults, FileSizeLimitEndsWithWriteErrorNotASignal) {
    if (UNDER_THREAD_SANITIZER) {
        GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own at start, which the "
                        "file-size limit refuses before the program can ignore SIGXFSZ";
    }
    const FaultInputs inputs(dir, 50000, 62, 59);
    const std::string& plain = inputs.plain;
    const std::string& large = inputs.large;
    const std::string& encrypted = inputs.encrypted;
    const std::string& large_encrypted = inputs.large_encrypted;
    // The shell's ulimit -f counts blocks of 512 bytes.
    struct Case {
        const char* direction;
        int blocks;
        std::string in;
        const std::string& whole_output;
    } cases[] = {
        {"/E", 64, "plain", encrypted},                // exactly two pieces
        {"/D", 50, "encrypted", plain},                // the limit falls inside the second piece
        {"/E", 0, "plain", encrypted},                 // not even the first piece
        {"/E", 4100, "large", large_encrypted},        // inside piece 129
        {"/D", 4096, "large-encrypted", large},        // exactly 128 pieces
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + " " + std::to_string(c.blocks));
        const bool enc = c.direction[1] == 'E';
        const std::string out = "out" + std::to_string(n++);
        RunOptions limited;
        limited.shell_prefix = "ulimit -f " + std::to_string(c.blocks);
        RunResult r = quelm({c.direction, c.in, out, P_WORD}, limited);
        EXPECT_EQ(r.signal, 0) << "SIGXFSZ must not end the run";
        EXPECT_EQ(r.status, 15);
        const std::size_t limit = static_cast<std::size_t>(c.blocks) * 512;
        EXPECT_EQ(r.out, run_header(enc ? "Encrypting" : "Decrypting", c.in, out) +
                             count_before_error(limit, enc ? "encrypted" : "decrypted") +
                             "Error writing to " + out + "\n" + FILE_TOO_LARGE);
        EXPECT_TRUE(read_file(dir.file(out)) == c.whole_output.substr(0, limit));
    }
    inputs.expect_unchanged(dir);
}

// ---- Signals and slow input.

TEST_F(Faults, SlowInputUnderSignalsGivesTheOnePassResult) {
    const std::string plain = pseudo_random_bytes(40000, 63);
    IgnoreSigpipe writes_may_fail;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    int out_pipe[2];
    ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
    int null_fd = open_or_fail("/dev/null", O_RDWR);
    pid_t pid = start_with({"/E", "fifo", "out", P_WORD}, dir.path(),
                           {null_fd, out_pipe[1], null_fd});
    ::close(out_pipe[1]);
    ::close(null_fd);

    int fifo = open_fifo_writer(dir.file("fifo"), pid);
    // Odd-sized dribbles, each followed by signals that stop, resume or
    // merely visit the program: every read falls short of a piece.
    for (std::size_t at = 0; fifo >= 0 && at < plain.size(); at += 999) {
        write_all_or_fail(fifo, plain.substr(at, 999));
        for (int sig : {SIGSTOP, SIGCONT, SIGWINCH, SIGURG, SIGCHLD}) ::kill(pid, sig);
        std::this_thread::sleep_for(500us);
    }
    if (fifo >= 0) ::close(fifo);
    std::string shown = read_to_end(out_pipe[0]);
    ::close(out_pipe[0]);
    Ended ended = wait_for(pid);

    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(shown, run_header("Encrypting", "fifo", "out") + progress(plain.size(), "encrypted") + "\n");
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under(PHRASE, plain));
}

// ---- Standard output lost.

TEST_F(Faults, LostStandardOutputLeavesTheFileWorkAndItsStatus) {
    // Enough pieces that the progress lines overflow the screen buffer and
    // are written while the output file is open.
    const std::string plain = pseudo_random_bytes(6000000, 66);
    write_file(dir.file("plain"), plain);
    write_file(dir.file("taken"), "keep me");
    const std::string encrypted = encrypted_under(PHRASE, plain);

    enum class Screen { closed_pipe, full_disk, closed_descriptor, nothing_open };
    const Screen screens[] = {Screen::closed_pipe, Screen::full_disk, Screen::closed_descriptor,
                              Screen::nothing_open};
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"/E", "plain", "out", P_WORD}, 0},
        {{"/E", "missing", "out", P_WORD}, 13},
        {{"/E", "plain", "taken", P_WORD}, 14},
    };
    for (Screen screen : screens) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "screen " << static_cast<int>(screen) << ", "
                                              << c.args[1] << " to " << c.args[2]);
            int null_fd = open_or_fail("/dev/null", O_RDWR);
            int fds[3] = {null_fd, CLOSED, null_fd};
            int pipe_fds[2] = {-1, -1};
            switch (screen) {
                case Screen::closed_pipe:
                    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
                    ::close(pipe_fds[0]);  // nobody will ever read
                    fds[1] = pipe_fds[1];
                    break;
                case Screen::full_disk:
                    fds[1] = open_or_fail("/dev/full", O_WRONLY);
                    break;
                case Screen::closed_descriptor:
                    break;
                case Screen::nothing_open:
                    fds[0] = fds[2] = CLOSED;
                    break;
            }
            pid_t pid = start_with(c.args, dir.path(), fds);
            ::close(null_fd);
            if (fds[1] >= 0) ::close(fds[1]);
            Ended ended = wait_for(pid);
            EXPECT_EQ(ended.signal, 0);
            EXPECT_EQ(ended.status, c.status);
            if (c.status == 0) {
                // Also shows that no file the run opened took the place of
                // a closed standard descriptor: no message went into it.
                EXPECT_TRUE(read_file(dir.file("out")) == encrypted) << "the output differs";
                std::filesystem::remove(dir.file("out"));
            }
            EXPECT_EQ(folder_content(dir.path()), (std::vector<std::string>{"plain", "taken"}));
            EXPECT_EQ(read_file(dir.file("taken")), "keep me");
        }
    }
    EXPECT_EQ(read_file(dir.file("plain")), plain);
}

// ---- Words at and around their limits, odd bytes, many words.

TEST_F(Faults, LongestNamesAreUsedAsGiven) {
    const std::string plain = pseudo_random_bytes(20000, 67);
    const std::string key = pseudo_random_bytes(100, 68);
    write_file(dir.file("plain"), plain);
    write_file(dir.file("key"), key);
    ::chmod(dir.file("key").c_str(), 0600);  // no warning about other readers
    const std::string in = long_path("plain", 4095);
    const std::string out = long_path("out", 4095);
    const std::string key_file = long_path("key", 4095);
    ASSERT_EQ(in.size(), 4095u);
    ASSERT_EQ(out.size(), 4095u);

    RunResult r = quelm({"/E", in, out, "/K" + key_file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Using pass phrase from " + key_file + "\nEncrypting " + in + " to " + out +
                         "\n" + progress(plain.size(), "encrypted") + "\n");
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under(key, plain));

    // One byte more is refused before anything is opened.
    RunResult too_long = quelm({"/E", in, "." + out, P_WORD});
    EXPECT_EQ(too_long.status, 1);
    EXPECT_EQ(too_long.out, "Output file name is too long (at most 4095 bytes).\n");
    EXPECT_EQ(folder_content(dir.path()), (std::vector<std::string>{"key", "out", "plain"}));
}

TEST_F(Faults, PassPhraseBytesAtAndAroundTheLimit) {
    const std::string plain = pseudo_random_bytes(5000, 69);
    write_file(dir.file("plain"), plain);
    std::string every_byte;  // 1 to 255: control codes, blanks, quotes, non-ASCII
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::string high(300, '\xe9');

    struct Case {
        const char* what;
        std::vector<std::string> words;  // after /E plain OUT
        std::string phrase;              // the bytes expected; empty: refused
    } cases[] = {
        {"every byte value", {"/P" + every_byte}, every_byte},
        {"256 in two words", {"/P" + high.substr(0, 200), high.substr(0, 55)},
         high.substr(0, 200) + " " + high.substr(0, 55)},
        {"256 blanks from empty words", {"/P"}, std::string(256, ' ')},
        {"257 in one word", {"/P" + high.substr(0, 257)}, ""},
        {"257 in two words", {"/P" + high.substr(0, 200), high.substr(0, 56)}, ""},
        {"257 blanks from empty words", {"/P"}, ""},
    };
    cases[2].words.resize(1 + 256);
    cases[5].words.resize(1 + 257);

    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = "out" + std::to_string(n++);
        std::vector<std::string> args = {"/E", "plain", out};
        args.insert(args.end(), c.words.begin(), c.words.end());
        RunResult r = quelm(args);
        if (c.phrase.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Pass phrase is too long (at most 256 bytes).\n");
            EXPECT_FALSE(file_exists(dir.file(out)));
            continue;
        }
        EXPECT_EQ(r.status, 0);
        const bool blank_edge = c.phrase.front() == ' ' || c.phrase.back() == ' ';
        EXPECT_EQ(r.out, (blank_edge ? BLANK_EDGE_WARNING : "") +
                             run_header("Encrypting", "plain", out) +
                             progress(plain.size(), "encrypted") + "\n");
        EXPECT_EQ(read_file(dir.file(out)), encrypted_under(c.phrase, plain));
    }
    EXPECT_EQ(read_file(dir.file("plain")), plain);
}

TEST_F(Faults, OddBytesInNamesAreKeptAndShownAsGiven) {
    const std::string plain = "some plain text";
    const std::string in = "\x1b[31m red\n%s%n\xff\xfe";
    const std::string out = "\t\x01\x7f \"quoted\" \xc3\xa9";
    write_file(dir.file(in), plain);
    RunResult r = quelm({"/E", in, out, P_WORD});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, run_header("Encrypting", in, out) + progress(plain.size(), "encrypted") + "\n");
    EXPECT_EQ(read_file(dir.file(out)), encrypted_under(PHRASE, plain));
}

TEST_F(Faults, ManyThousandsOfWords) {
    const std::string plain = pseudo_random_bytes(3000, 70);
    write_file(dir.file("plain"), plain);

    // Empty words leave a name empty for the next; thousands of switches.
    std::vector<std::string> spread = {"/E"};
    spread.resize(spread.size() + 10000);
    spread.push_back("plain");
    spread.resize(spread.size() + 10000, "/s");
    spread.push_back("out");
    spread.push_back(P_WORD);
    RunResult r = quelm(spread);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under(PHRASE, plain));

    // Thousands of pass-phrase words: refused at the limit, not cut.
    std::vector<std::string> wordy = {"/E", "plain", "out2", "/Pa"};
    wordy.resize(wordy.size() + 30000, "b");
    RunResult w = quelm(wordy);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, "Pass phrase is too long (at most 256 bytes).\n");
    EXPECT_FALSE(file_exists(dir.file("out2")));
}

// ---- Secrets.

// The descriptor, as a path under /proc, of the file the program has open
// for writing in `folder`; empty while there is none. The output has no
// name yet, so only its descriptor leads to it.
std::string output_descriptor(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || target.rfind(folder + "/", 0) != 0) continue;
        std::string info;
        try {
            info = read_file("/proc/" + std::to_string(pid) + "/fdinfo/" +
                             entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        std::size_t at = info.find("flags:");
        if (at == std::string::npos) continue;
        unsigned long flags = std::stoul(info.substr(at + 6), nullptr, 8);
        if ((flags & O_ACCMODE) == O_WRONLY) return entry.path().string();
    }
    return "";
}

// While the program waits for its input, the process list shows the words
// of the pass phrase as zero bytes, and the output file already has
// owner-only permission although the umask would allow everyone.
TEST_F(Faults, PassPhraseLeavesTheProcessListAndOutputIsOwnerOnlyAtOnce) {
    const std::string plain = pseudo_random_bytes(20000, 71);
    IgnoreSigpipe writes_may_fail;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    int null_fd = open_or_fail("/dev/null", O_RDWR);
    const std::vector<std::string> args = {"/S", "/E", "fifo", "out", "/Psecret-one", "secret-two",
                                           "-E"};
    pid_t pid = start_with(args, dir.path(), {null_fd, null_fd, null_fd}, 0);
    ::close(null_fd);

    int fifo = open_fifo_writer(dir.file("fifo"), pid);
    // Once it has the input, it creates the output and waits for the data.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string output;
    while ((output = output_descriptor(pid, dir.path())).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    struct stat info {};
    int stat_result = ::stat(output.c_str(), &info);
    EXPECT_FALSE(file_exists(dir.file("out"))) << "the name comes at the end";
    if (fifo >= 0) {
        write_all_or_fail(fifo, plain);
        ::close(fifo);
    }
    Ended ended = wait_for(pid);

    std::string expected = quelm_path() + '\0';
    for (const char* shown : {"/S", "/E", "fifo", "out"}) expected += std::string(shown) + '\0';
    expected += "/P" + std::string(10, '\0') + '\0';  // "/Psecret-one"
    expected += std::string(10, '\0') + '\0';         // "secret-two"
    expected += std::string(2, '\0') + '\0';          // "-E"
    EXPECT_EQ(cmdline.find("secret"), std::string::npos);
    EXPECT_EQ(cmdline, expected);
    ASSERT_EQ(stat_result, 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under("secret-one secret-two -E", plain));
}

// After a run the settings hold nothing of the pass phrase (nor anything
// else), and the words that held it read as zeros.
TEST_F(Faults, SecretsAreWipedAfterTheRun) {
    write_file(dir.file("plain"), "plain bytes");
    // Relative names: names on every system, whatever "/" begins there.
    const std::string folder = std::filesystem::relative(dir.path()).string();
    ASSERT_NE(folder[0], '/');
    std::vector<std::string> storage = {"/S", "/E", folder + "/plain", folder + "/out",
                                        "/Psecret", "phrase"};
    std::vector<char*> words;
    for (auto& s : storage) words.push_back(s.data());
    front::Options options;
    ASSERT_EQ(front::run(options, static_cast<int>(words.size()), words.data()),
              base::Status::done);

    EXPECT_EQ(options.pass_length, 0);
    const auto* settings = reinterpret_cast<const unsigned char*>(&options);
    for (std::size_t i = 0; i < sizeof options; ++i) EXPECT_EQ(settings[i], 0) << i;
    EXPECT_EQ(storage[4], "/P" + std::string(6, '\0'));
    EXPECT_EQ(storage[5], std::string(6, '\0'));
    EXPECT_EQ(read_file(dir.file("out")), encrypted_under("secret phrase", "plain bytes"));
}

}  // namespace
