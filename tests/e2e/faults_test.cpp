// Faults, through the built program, that the case table cannot bring
// about: slow input under signals, and secrets kept out of sight while the
// program runs and after. The others (a full file system, the file-size
// limit, standard output lost, words at their limits) are in
// tests/cases/faults.cases.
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "front/options.hpp"
#include "front/run.hpp"
#include "support/descriptors.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

const std::string PHRASE = "correct horse battery";
const std::string P_WORD = "/P" + PHRASE;  // one word that holds blanks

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

class Faults : public ProgramTest {};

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
