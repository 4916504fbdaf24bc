// What another process can learn of a run that waits for its input: the
// pass phrase is gone from its memory and its environment once the key is
// made, and a process of the same user cannot look into it at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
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
        setup.fds[2] = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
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
        EXPECT_EQ(screen, "");
        EXPECT_EQ(read_file(dir.file(out)), decrypted_under(PHRASE, plain));
    }
    if (!root) {
        std::cout << "[ NOTE     ] not root: the program's memory was not searched for the pass phrase\n";
    }
}

}  // namespace
