// A run ended half way by a signal, or by a crash, with its standard
// output and error in files, as a script's log: every line printed before
// the end is in them, since each line is written when it is printed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/encrypt.hpp"
#include "support/program.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;

// True once the program stopped itself; false when it ended first.
bool stopped(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (done == pid) return WIFSTOPPED(status);
        if (done < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

class InterruptedRun : public ProgramTest {};

TEST_F(InterruptedRun, KeepsEveryLineInItsLog) {
    if (UNDER_THREAD_SANITIZER) {
        GTEST_SKIP() << "ThreadSanitizer defers signal handlers to its next call";
    }
    write_file(dir.file("big"), pseudo_random_bytes(300000, 91));
    write_file(dir.file("k"), "correct horse battery");
    ASSERT_EQ(::chmod(dir.file("k").c_str(), 0600), 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string log = dir.path() + "/../run-" + std::to_string(::getpid()) + ".log";
        const std::string errors = log + ".err";
        ChildSetup setup;
        setup.cwd = dir.path();
        setup.fds[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        setup.fds[1] = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        setup.fds[2] = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Stopped before it reads on from the middle of its input, once
        // the run has said what it does.
        setup.env["LD_PRELOAD"] = FILE_FAULTS_LIBRARY;
        setup.env["QUELM_TEST_STOP_AT"] = "100000";
        setup.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:handle_segv=0";
        pid_t pid = start_quelm({"/E", "big", "out", "/Kk"}, setup);
        for (int fd : setup.fds) ::close(fd);
        if (!stopped(pid)) {
            if (UNDER_SANITIZER) GTEST_SKIP() << "the sanitizer's runtime serves the reads itself";
            FAIL() << "the run did not stop half way";
        }
        ::kill(pid, sig);
        ::kill(pid, SIGCONT);
        Ended ended = wait_for(pid);
        EXPECT_EQ(ended.signal, sig);
        EXPECT_EQ(read_file(log), "Using pass phrase from k\nEncrypting big to out\n");
        EXPECT_EQ(read_file(errors), "");
        EXPECT_EQ(files(), (std::vector<std::string>{"big", "k"}));
        ::unlink(log.c_str());
        ::unlink(errors.c_str());
    }
}

}  // namespace
