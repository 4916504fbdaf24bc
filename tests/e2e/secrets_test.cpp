// What another process can learn of a run that waits for its input: the
// pass phrase is gone from its memory and its environment once the key is
// made, a process of the same user cannot look into it at all, and the
// key lies only in memory that is never written to swap.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;

const std::string PHRASE = "quartz lantern 4711 juniper";

// The sanitizer runtimes keep a copy of the environment the process
// started with (they read /proc/self/environ), beyond the program's reach.
constexpr bool RUNTIME_COPIES_ENVIRONMENT = UNDER_SANITIZER;

std::string proc_file(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// The whole of a /proc file, or nullopt when it cannot be opened.
std::optional<std::string> read_proc(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// True when `needle` lies anywhere in the readable memory of `pid`.
// Regions beyond 64 MiB are the sanitizers' reservations, not the
// program's data.
bool memory_holds(pid_t pid, const std::string& needle) {
    std::ifstream maps(proc_file(pid, "maps"));
    int mem = ::open(proc_file(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || mem < 0) {
        ADD_FAILURE() << "cannot read the memory of " << pid;
        if (mem >= 0) ::close(mem);
        return false;
    }
    bool found = false;
    std::string line;
    while (!found && std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        if (perms[0] != 'r' || end - start > (64ul << 20)) continue;
        std::string region(end - start, '\0');
        ssize_t got = ::pread(mem, region.data(), region.size(), static_cast<off_t>(start));
        if (got > 0) found = region.find(needle) != std::string::npos;
    }
    ::close(mem);
    return found;
}

// Whether a process of user `uid` (0: the test's own) can open the file.
bool other_process_opens(const std::string& path, unsigned uid) {
    pid_t child = ::fork();
    if (child == 0) {
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(2);
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become user " << uid;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

class WaitingRun : public ProgramTest {
protected:
    void SetUp() override {
        // As root the program runs as an ordinary user, whom the
        // system's rules bind as they bind any user.
        if (root) {
            ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        }
    }

    const bool root = ::geteuid() == 0;
    const unsigned uid = root ? NOBODY_UID : 0;
    const std::string plain = pseudo_random_bytes(3000, 21);
};

TEST_F(WaitingRun, HoldsNoPassPhraseWithinReach) {
    write_file(dir.file("key"), PHRASE);
    ::chmod(dir.file("key").c_str(), 0600);
    if (root) {
        ASSERT_EQ(::chown(dir.file("key").c_str(), uid, uid), 0);
    }
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::optional<std::string> key_env;
    } cases[] = {
        {"QUELM_KEY", {}, PHRASE},
        {"/P", {"/P" + PHRASE}, std::nullopt},
        {"key file", {"/Kkey"}, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input is a pipe that stays empty while the run is looked at:
        // the key is made and the input opened, and the run waits there.
        const std::string fifo = "in" + std::to_string(n) + ".fifo";
        const std::string out = "out" + std::to_string(n++);
        ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);
        if (root) {
            ASSERT_EQ(::chown(dir.file(fifo).c_str(), uid, uid), 0);
        }

        int out_pipe[2];
        ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
        ChildSetup setup;
        setup.cwd = dir.path();
        setup.env["QUELM_KEY"] = c.key_env;
        setup.fds[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        setup.fds[1] = out_pipe[1];
        // Both streams into the one pipe: the screen.
        setup.fds[2] = ::fcntl(out_pipe[1], F_DUPFD_CLOEXEC, 10);
        setup.run_as_uid = uid;
        std::vector<std::string> args = {"/S", "/D", fifo, out};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        pid_t pid = start_quelm(args, setup);
        for (int fd : {setup.fds[0], setup.fds[1], setup.fds[2]}) ::close(fd);

        int writer = -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
            writer = ::open(dir.file(fifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            int status = 0;
            if (writer < 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                ::close(out_pipe[0]);
                if (root && WIFEXITED(status) && WEXITSTATUS(status) >= STATUS_NO_USER) {
                    GTEST_SKIP() << "the program cannot be started as an unprivileged user here";
                }
                FAIL() << "the program ended before it opened its input";
            }
            if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(writer, 0) << "the program never opened its input";

        // Its environment keeps the variable, emptied: only the length shows.
        std::optional<std::string> environment = read_proc(proc_file(pid, "environ"));
        if (environment) {
            EXPECT_EQ(environment->find(PHRASE), std::string::npos);
            if (c.key_env) {
                EXPECT_NE(environment->find("QUELM_KEY=" + std::string(PHRASE.size(), '\0') + '\0'),
                          std::string::npos);
            }
        } else {
            EXPECT_FALSE(root) << "root reads every process's environment";
        }
        // Its memory and environment are closed to a process of its own user.
        EXPECT_FALSE(other_process_opens(proc_file(pid, "mem"), uid));
        EXPECT_FALSE(other_process_opens(proc_file(pid, "environ"), uid));
        // Root may look: no copy of the pass phrase is left.
        if (root && !(c.key_env && RUNTIME_COPIES_ENVIRONMENT)) {
            EXPECT_FALSE(memory_holds(pid, PHRASE));
        }

        ASSERT_EQ(::write(writer, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
        ::close(writer);
        std::string screen;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) screen.append(buffer, got);
        ::close(out_pipe[0]);
        Ended ended = wait_for(pid);
        EXPECT_EQ(ended.status, 0);
        // Random bytes, decrypted, look it.
        EXPECT_EQ(screen, RANDOM_WARNING + RANDOM_CAUSE);
        EXPECT_EQ(read_file(dir.file(out)), decrypted_under(PHRASE, plain));
    }
    if (!root) {
        std::cout << "[ NOTE     ] not root: the program's memory was not searched for the pass phrase\n";
    }
}

}  // namespace

namespace {

// One mapping of a process's memory, as /proc/PID/smaps lists it.
struct Mapping {
    unsigned long start = 0, end = 0;
    bool readable = false;
    bool locked = false;  // VmFlags "lo": kept in memory, never swapped
    std::string line;
};

std::vector<Mapping> mappings_of(pid_t pid) {
    std::vector<Mapping> mappings;
    std::ifstream smaps(proc_file(pid, "smaps"));
    std::string line;
    while (std::getline(smaps, line)) {
        Mapping m;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &m.start, &m.end, perms) == 3) {
            m.readable = perms[0] == 'r';
            m.line = line;
            mappings.push_back(m);
        } else if (line.rfind("VmFlags:", 0) == 0 && !mappings.empty()) {
            std::istringstream flags(line.substr(8));
            std::string flag;
            while (flags >> flag) mappings.back().locked |= flag == "lo";
        }
    }
    return mappings;
}

// Waits until `pid` stops itself; false when it ended first.
bool wait_until_stopped(pid_t pid) {
    for (int i = 0; i < 60000; ++i) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (done == pid) return WIFSTOPPED(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::size_t threads_of(pid_t pid) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(proc_file(pid, "task"))) {
        (void)entry;
        ++count;
    }
    return count;
}

class KeyInMemory : public ProgramTest {};

// A run stopped half way through a large file, with its worker threads
// at work, holds the key only in pages that are locked in memory: the
// caller's own copy, its stream state and the states the workers work in.
// So does a decryption the keys its hint would try (here the one of Caps
// Lock), which it makes with the key.
TEST_F(KeyInMemory, LiesOnlyInLockedPages) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may read the memory of the run";
    // Their runtimes make mlock succeed without locking anything.
    if (UNDER_SANITIZER) GTEST_SKIP() << "under a sanitizer nothing is locked in memory";
    auto key_of = [](const std::string& phrase) {
        std::uint8_t key[8];
        cipher::key_hash(phrase.data(), static_cast<std::uint16_t>(phrase.size()), key);
        return std::string(reinterpret_cast<const char*>(key), 8);
    };
    std::string turned = PHRASE;
    for (char& c : turned) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string given_key = key_of(PHRASE), tried_key = key_of(turned);

    const std::string plain = pseudo_random_bytes(8 << 20, 5);
    const std::string encrypted = encrypted_under(PHRASE, plain);
    write_file(dir.file("plain"), plain);
    write_file(dir.file("encrypted"), encrypted);
    struct Case {
        const char* flag;
        const char* in;
        const std::string& expected;
    } cases[] = {{"/D", "encrypted", plain}, {"/E", "plain", encrypted}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        const std::string out = "out" + std::to_string(n++);
        ChildSetup setup;
        setup.cwd = dir.path();
        setup.env["LD_PRELOAD"] = FILE_FAULTS_LIBRARY;
        setup.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        setup.env["QUELM_TEST_STOP_AT"] = std::to_string(4 << 20);
        setup.fds[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        setup.fds[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        setup.fds[2] = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
        pid_t pid = start_quelm({"/S", c.flag, c.in, out, "/P" + PHRASE}, setup);
        for (int fd : setup.fds) ::close(fd);
        ASSERT_TRUE(wait_until_stopped(pid)) << "the run never stopped half way";

        if (threads_of(pid) < 2) {
            std::cout << "[ NOTE     ] one processor: the run has no worker threads to look at\n";
        }
        int mem = ::open(proc_file(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(mem, 0);
        const bool decrypting = std::string(c.flag) == "/D";
        int copies = 0, tried = 0;
        for (const Mapping& m : mappings_of(pid)) {
            // Regions beyond 64 MiB are the sanitizers' reservations.
            if (!m.readable || m.end - m.start > (64ul << 20)) continue;
            std::string region(m.end - m.start, '\0');
            ssize_t got = ::pread(mem, region.data(), region.size(), static_cast<off_t>(m.start));
            if (got <= 0) continue;
            region.resize(static_cast<std::size_t>(got));
            for (const std::string* needle : {&given_key, &tried_key}) {
                for (std::size_t at = region.find(*needle); at != std::string::npos;
                     at = region.find(*needle, at + 1)) {
                    ++(needle == &given_key ? copies : tried);
                    EXPECT_TRUE(m.locked) << "a copy of a key at " << std::hex << m.start + at
                                          << " in a page that is not locked: " << m.line;
                }
            }
        }
        ::close(mem);
        EXPECT_GT(copies, 0) << "the key was not found at all: the search is blind";
        if (decrypting) {
            EXPECT_GT(tried, 0) << "the hint's key was not found at all: the search is blind";
        } else {
            EXPECT_EQ(tried, 0) << "an encryption has no hint to try";
        }

        ::kill(pid, SIGCONT);
        Ended ended = wait_for(pid);
        EXPECT_EQ(ended.status, 0);
        EXPECT_TRUE(read_file(dir.file(out)) == c.expected) << "the output differs";
    }
}

}  // namespace
