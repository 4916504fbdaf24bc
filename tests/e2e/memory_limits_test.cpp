// The program under limits of its address space (ulimit -v), swept in
// small steps from where the loader cannot even map the libraries to
// where every worker thread starts. Whatever the limit, a run that reached
// the program ends with its output whole (status 0), or with "Out of
// memory." and status 3 and no output left; only the loader's own refusal,
// before the program runs, may end it otherwise: its message and status
// 127, or a crash of the loader itself, which (cores allowed) writes a
// core, as nothing can once the program's first code has run. Never an abort: memory
// too short for an allocation is often too short for the C++ runtime's
// exception object too.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/descriptors.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;

const std::string PHRASE = "correct horse battery";

// A sanitizer's runtime reserves more address space than these limits allow.
constexpr bool SANITIZED = UNDER_SANITIZER;

struct Outcome {
    int status = -1;
    int signal = 0;
    bool core_dumped = false;
    std::string out;
    std::string err;
};

class MemoryLimits : public ProgramTest {
protected:
    // The program with its address space limited to `kib` KiB.
    Outcome run_limited(const std::vector<std::string>& args, unsigned long kib) {
        int out_pipe[2];
        EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
        const std::string err_name = dir.path() + "/../" + "stderr-" + std::to_string(::getpid());
        int err = ::open(err_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ChildSetup setup;
        setup.cwd = dir.path();
        setup.fds[0] = null_fd;
        setup.fds[1] = out_pipe[1];
        setup.fds[2] = err;
        setup.shell_prefix = "ulimit -v " + std::to_string(kib);
        setup.core_files = true;
        pid_t pid = start_quelm(args, setup);
        ::close(out_pipe[1]);
        ::close(null_fd);
        Outcome o;
        o.out = read_to_end(out_pipe[0]);
        ::close(out_pipe[0]);
        Ended ended = wait_for(pid);
        o.status = ended.status;
        o.signal = ended.signal;
        o.core_dumped = ended.core_dumped;
        ::lseek(err, 0, SEEK_SET);
        o.err = read_to_end(err);
        ::close(err);
        ::unlink(err_name.c_str());
        return o;
    }

    // One run at `kib`: its outcome is one of the three allowed, and the
    // folder holds what that outcome leaves (and a run that is done has
    // said `said` on standard error). Counts the outcomes.
    void expect_sound(const std::vector<std::string>& args, unsigned long kib,
                      const std::string& expected, const std::string& said = "") {
        Outcome o = run_limited(args, kib);
        SCOPED_TRACE(::testing::Message() << "ulimit -v " << kib << ": status " << o.status
                                          << ", signal " << o.signal << ", out '" << o.out
                                          << "', err '" << o.err << "'");
        const std::vector<std::string> inputs = {"in"};
        if (o.status == 0) {
            ++done;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, said);
            EXPECT_TRUE(read_file(dir.file("out")) == expected);
            ::unlink(dir.file("out").c_str());
        } else if (o.status == 3) {
            ++out_of_memory;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, OUT_OF_MEMORY);
        } else if (o.signal != 0) {
            ++before_main;
            // A crash of the loader, before the program's first code
            // forbade cores; where this system writes no cores at all, a
            // crash with nothing printed is all that can be told.
            EXPECT_EQ(o.out, "");
            if (cores_written) {
                EXPECT_TRUE(o.core_dumped) << "a crash after the program began";
            }
            remove_cores();
        } else {
            ++before_main;
            // The loader's words when it cannot map a library, set up the
            // first thread or allocate at all (a bare "out of memory"); the
            // program itself printed nothing.
            EXPECT_EQ(o.status, 127);
            EXPECT_EQ(o.out, "");
            EXPECT_TRUE(o.err.find("error while loading shared libraries") != std::string::npos ||
                        o.err.find("cannot allocate TLS data structures") != std::string::npos ||
                        o.err == "out of memory\n");
        }
        EXPECT_EQ(files(), inputs);
        for (const std::string& name : files()) {
            if (name != "in") ::unlink(dir.file(name).c_str());
        }
    }

    void remove_cores() {
        for (const std::string& name : files()) {
            if (name.rfind("core", 0) == 0) ::unlink(dir.file(name).c_str());
        }
    }

    // The lowest limit, in steps of `step` KiB, at which the program runs
    // at all.
    unsigned long lowest_that_runs(unsigned long step) {
        for (unsigned long kib = step;; kib += step) {
            Outcome o = run_limited({"--version"}, kib);
            // Far below the band the loader may crash and leave a core.
            remove_cores();
            if (o.status == 0) return kib;
            if (kib > 1024 * 1024) {
                ADD_FAILURE() << "the program never ran";
                return 0;
            }
        }
    }

    // Whether a crash here writes a core (the limit allows one and the
    // system keeps them): a shell that ends itself with SIGSEGV.
    bool crash_writes_core() {
        pid_t pid = ::fork();
        if (pid == 0) {
            struct rlimit core {};
            if (::chdir(dir.path().c_str()) != 0 || ::getrlimit(RLIMIT_CORE, &core) != 0) _exit(1);
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
            ::execl("/bin/sh", "sh", "-c", "kill -SEGV $$", static_cast<char*>(nullptr));
            _exit(1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (const std::string& name : files()) {
            if (name.rfind("core", 0) == 0) ::unlink(dir.file(name).c_str());
        }
        return WIFSIGNALED(status) && WCOREDUMP(status);
    }

    void SetUp() override { cores_written = crash_writes_core(); }

    bool cores_written = false;
    unsigned done = 0;
    unsigned out_of_memory = 0;
    unsigned before_main = 0;
};

// One piece at a time: the band where the loader just succeeds and the
// first allocations of the program fail, in steps of one page.
TEST_F(MemoryLimits, SmallFileAtEveryPageOfTheNarrowBand) {
    if (SANITIZED) GTEST_SKIP() << "a sanitizer's runtime reserves more than these limits allow";
    const std::string plain = pseudo_random_bytes(40000, 95);
    write_file(dir.file("in"), plain);
    const std::string encrypted = encrypted_under(PHRASE, plain);
    const unsigned long low = lowest_that_runs(64);
    ASSERT_GT(low, 0u);
    for (unsigned long kib = low - 192; kib < low + 512; kib += 4) {
        expect_sound({"/S", "/E", "in", "out", "/P" + PHRASE}, kib, encrypted);
    }
    EXPECT_GT(done, 0u);
    EXPECT_GT(before_main, 0u);
}

// Read ahead on worker threads, each with a stack of its own: from the
// narrow band up to where every thread starts, in steps of a few pages;
// each thread that cannot start leaves the run to fewer, down to one.
TEST_F(MemoryLimits, LargeFileWhileThreadsStartOrNot) {
    if (SANITIZED) GTEST_SKIP() << "a sanitizer's runtime reserves more than these limits allow";
    // Read ahead in both directions.
    const std::string plain = pseudo_random_bytes(8 << 20, 96);
    write_file(dir.file("in"), plain);
    const std::string encrypted = encrypted_under(PHRASE, plain);
    const unsigned long low = lowest_that_runs(64);
    ASSERT_GT(low, 0u);
    // A worker's stack is 256 KiB and the ring of batches a few MiB, so
    // every thread has started some 2 MiB (encryption: one worker) or 6
    // MiB (decryption: up to eight) above the lowest limit that runs.
    for (unsigned long kib = low - 64; kib < low + 4 * 1024; kib += 128) {
        expect_sound({"/S", "/E", "in", "out", "/P" + PHRASE}, kib, encrypted);
    }
    // Decryption, whose plain bytes are random, and said to look it.
    write_file(dir.file("in"), encrypted);
    for (unsigned long kib = low - 64; kib < low + 10 * 1024; kib += 256) {
        expect_sound({"/S", "/D", "in", "out", "/P" + PHRASE}, kib, plain,
                     RANDOM_WARNING + RANDOM_CAUSE);
    }
    EXPECT_GT(done, 0u);
}

}  // namespace
