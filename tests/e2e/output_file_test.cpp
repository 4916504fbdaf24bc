// The output takes its name only when the run has ended well. For each
// way a run can end, what it leaves under the name and beside it: in each
// of the ways the output can be made (without a name; under a hidden name
// that is linked to the final one; under a hidden name renamed onto it
// where the file system has no hard links), one piece at a time and read
// ahead on worker threads. An input that changes size
// during the run belongs here too: it is changed while the run is stopped
// half way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "filecrypt/file_crypt.hpp"
#include "support/descriptors.hpp"
#include "support/encrypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"
#include "support/sanitizers.hpp"

namespace {

using namespace testing_support;
using filecrypt::PIECE_SIZE;

const std::string PHRASE = "correct horse battery";

constexpr const char* SANITIZER_SERVES_CALLS =
    "the sanitizer's runtime serves the file calls itself, so the preloaded ones are never asked";

// no_links: as FAT in the kernel, which renames without replacing;
// fat: as FAT through fusefat, which neither links nor renames so.
enum class Way { unnamed, hidden, no_links, fat };

const char* way_name(Way way) {
    switch (way) {
        case Way::unnamed: return "without a name";
        case Way::hidden: return "under a hidden name";
        case Way::no_links: return "under a hidden name, no hard links";
        case Way::fat: return "under a hidden name, no hard links, no rename that never replaces";
    }
    return "";
}

// An input and where the run stops to let the test act.
struct Input {
    std::string name;
    std::string plain;
    std::size_t stop_at;
};

bool is_hidden_leftover(const std::string& name) { return name.rfind(".quelm-", 0) == 0; }

// Waits until the program stops itself or ends; true when it stopped.
// When it ended instead, `ended` says how.
bool wait_until_stopped(pid_t pid, Ended& ended) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (done == pid && WIFSTOPPED(status)) return true;
        if (done == pid) {
            if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
            return false;
        }
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program neither stopped nor ended";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A shell prefix runs the program through /bin/sh, whose loader may be of
// another word size than the program's (the i386 build): it refuses the
// preloaded library, and says so on standard error. No line of the
// program's.
std::string without_shell_loader_notes(const std::string& err) {
    std::string kept;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(at, 14, "ERROR: ld.so: ") != 0) kept.append(err, at, end - at);
        at = end;
    }
    return kept;
}

// A run of the program that the test may stop half way: it stops itself
// before it reads byte `stop_at` of its input.
class StoppableRun {
public:
    StoppableRun(const std::vector<std::string>& args, const std::string& cwd, Way way,
                 std::size_t stop_at, const std::string& shell_prefix = "",
                 const EnvChanges& more_env = {}) {
        int out_pipe[2];
        int err_pipe[2];
        if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ChildSetup setup;
        setup.cwd = cwd;
        setup.fds[0] = null_fd;
        setup.fds[1] = out_pipe[1];
        setup.fds[2] = err_pipe[1];
        setup.shell_prefix = shell_prefix;
        setup.env["LD_PRELOAD"] = FILE_FAULTS_LIBRARY;
        // A sanitizer runtime must otherwise come first among the libraries,
        // and it would take the faults sent from outside for crashes of its
        // own to report, where the program's handlers are what is tested.
        setup.env["ASAN_OPTIONS"] =
            "verify_asan_link_order=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
            "handle_sigill=0:handle_abort=0";
        if (stop_at != 0) setup.env["QUELM_TEST_STOP_AT"] = std::to_string(stop_at);
        if (way != Way::unnamed) setup.env["QUELM_TEST_NO_UNNAMED"] = "1";
        if (way == Way::no_links || way == Way::fat) setup.env["QUELM_TEST_NO_LINKS"] = "1";
        if (way == Way::fat) setup.env["QUELM_TEST_NO_RENAME_NOREPLACE"] = "1";
        for (const auto& [name, value] : more_env) setup.env[name] = value;
        pid_ = start_quelm(args, setup);
        ::close(null_fd);
        ::close(err_pipe[1]);
        ::close(out_pipe[1]);
        screen_ = out_pipe[0];
        errors_ = err_pipe[0];
    }
    ~StoppableRun() {
        if (!finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!read_) {
            ::close(screen_);
            ::close(errors_);
        }
    }
    StoppableRun(const StoppableRun&) = delete;
    StoppableRun& operator=(const StoppableRun&) = delete;

    // True once the program stopped half way; false when it ended first.
    bool stopped() {
        if (!wait_until_stopped(pid_, early_)) {
            finished_ = true;
            return false;
        }
        return true;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    void go_on() { ::kill(pid_, SIGCONT); }

    RunResult finish() {
        RunResult result;
        read_both_to_end(screen_, errors_, result.out, result.err);
        read_ = true;
        result.err = without_shell_loader_notes(result.err);
        Ended ended = finished_ ? early_ : wait_for(pid_);
        finished_ = true;
        result.status = ended.status;
        result.signal = ended.signal;
        return result;
    }

private:
    pid_t pid_ = -1;
    int screen_ = -1;  // standard output
    int errors_ = -1;  // standard error
    bool read_ = false;  // both read to their end, and closed
    bool finished_ = false;
    Ended early_;
};

class OutputFile : public ProgramTest {
protected:
    void SetUp() override {
        // One piece at a time; read ahead in both directions (from 8 MiB,
        // on a machine with two processors or more).
        inputs = {{"small", pseudo_random_bytes(600000, 81), 256 * 1024},
                  {"large", pseudo_random_bytes((8 << 20) + 5, 82), 1536 * 1024}};
        for (const Input& input : inputs) write_file(dir.file(input.name), input.plain);
    }

    std::vector<std::string> names_of_inputs() const { return {"large", "small"}; }
    std::vector<std::string> with(std::vector<std::string> names, const std::string& name) const {
        names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // While the run is stopped: what the folder shows of the output made
    // this way. False (and the test skipped) when the preloaded calls were
    // not used.
    bool output_made_as_asked(Way way) {
        std::vector<std::string> now = files();
        std::vector<std::string> others;
        std::size_t hidden = 0;
        for (const std::string& name : now) {
            if (is_hidden_leftover(name)) {
                ++hidden;
            } else {
                others.push_back(name);
            }
        }
        const bool named = others != names_of_inputs();
        if (UNDER_SANITIZER && way != Way::unnamed && hidden == 0 && !named) return false;
        EXPECT_EQ(hidden, way == Way::unnamed ? 0u : 1u) << "while the run is stopped";
        EXPECT_EQ(others, names_of_inputs()) << "while the run is stopped: nothing under the name";
        return true;
    }

    std::vector<Input> inputs;
};

const Way ALL_WAYS[] = {Way::unnamed, Way::hidden, Way::no_links, Way::fat};

TEST_F(OutputFile, SuccessGivesTheWholeFileItsNameAndLeavesNothingElse) {
    for (Way way : ALL_WAYS) {
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(way_name(way)) + ", " + input.name);
            StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way,
                             input.stop_at);
            ASSERT_TRUE(run.stopped());
            if (!output_made_as_asked(way)) GTEST_SKIP() << SANITIZER_SERVES_CALLS;
            run.go_on();
            RunResult r = run.finish();
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, run_header("Encrypting", input.name, "out") +
                                 progress(input.plain.size(), "encrypted") + "\n");
            EXPECT_TRUE(read_file(dir.file("out")) == encrypted_under(PHRASE, input.plain));
            EXPECT_EQ(files(), with(names_of_inputs(), "out"));
            std::filesystem::remove(dir.file("out"));
        }
    }
}

// Every signal whose default action ends the process: each, at the
// first piece, half way and after the last read, leaves nothing under the
// name and nothing beside it, except where SIGKILL gave the program no
// chance to clean up. The two the program ignores so that they fail the
// write instead (SIGPIPE, SIGXFSZ) let the run end whole.
enum class Effect { ends, ignored };
struct SignalCase {
    int sig;
    Effect effect;
};

std::vector<SignalCase> signal_cases() {
    return {{SIGINT, Effect::ends},    {SIGTERM, Effect::ends},   {SIGHUP, Effect::ends},
            {SIGQUIT, Effect::ends},   {SIGUSR1, Effect::ends},   {SIGUSR2, Effect::ends},
            {SIGALRM, Effect::ends},   {SIGVTALRM, Effect::ends}, {SIGPROF, Effect::ends},
            {SIGXCPU, Effect::ends},   {SIGPOLL, Effect::ends},   {SIGPWR, Effect::ends},
            {SIGSYS, Effect::ends},    {SIGABRT, Effect::ends},   {SIGSEGV, Effect::ends},
            {SIGRTMIN, Effect::ends},  {SIGRTMAX, Effect::ends},  {SIGKILL, Effect::ends},
            {SIGPIPE, Effect::ignored}, {SIGXFSZ, Effect::ignored}};
}

TEST_F(OutputFile, SignalsLeaveNothingUnderTheName) {
    if (UNDER_THREAD_SANITIZER) {
        // Its runtime hands a signal to the program only at the thread's
        // next call into it, which may be the one that holds the ending
        // signals for the run's end: the signal then comes too late.
        GTEST_SKIP() << "ThreadSanitizer defers signal handlers to its next call";
    }
    for (Way way : ALL_WAYS) {
        for (const Input& input : inputs) {
            const std::string decrypted = decrypted_under(PHRASE, input.plain);
            for (std::size_t stop_at : {std::size_t{1}, input.stop_at, input.plain.size()}) {
                for (const SignalCase& c : signal_cases()) {
                    SCOPED_TRACE(::testing::Message() << way_name(way) << ", " << input.name
                                                      << ", stopped at " << stop_at << ", "
                                                      << strsignal(c.sig));
                    StoppableRun run({"/D", input.name, "out", "/P" + PHRASE}, dir.path(), way,
                                     stop_at);
                    ASSERT_TRUE(run.stopped());
                    if (!output_made_as_asked(way)) GTEST_SKIP() << SANITIZER_SERVES_CALLS;
                    run.signal(c.sig);
                    run.go_on();
                    RunResult r = run.finish();
                    std::vector<std::string> left = files();
                    if (c.effect == Effect::ignored) {
                        EXPECT_EQ(r.signal, 0);
                        EXPECT_EQ(r.status, 0);
                        EXPECT_TRUE(read_file(dir.file("out")) == decrypted);
                        EXPECT_EQ(left, with(names_of_inputs(), "out"));
                    } else {
                        EXPECT_EQ(r.signal, c.sig) << "the signal ends the run as it would any program";
                        // Every line printed before the signal reached its pipe.
                        EXPECT_EQ(r.out, run_header("Decrypting", input.name, "out"));
                        EXPECT_EQ(r.err, "");
                        if (c.sig != SIGKILL || way == Way::unnamed) {
                            EXPECT_EQ(left, names_of_inputs());
                        } else {
                            // A hidden name, which SIGKILL gives no chance to remove.
                            ASSERT_EQ(left.size(), 3u);
                            EXPECT_TRUE(is_hidden_leftover(left[0])) << left[0];
                            EXPECT_EQ(std::vector<std::string>(left.begin() + 1, left.end()),
                                      names_of_inputs());
                        }
                    }
                    for (const std::string& name : left) {
                        if (name != "small" && name != "large") std::filesystem::remove(dir.file(name));
                    }
                }
            }
        }
    }
}

// On a file system that answers slowly (FUSE), a signal can come while
// the call that makes a name has made it and not yet returned: here each
// create and link takes 4 ms more once its name exists. Whenever an ending
// signal comes, from before the create to after the end, the run leaves
// nothing but its inputs, or, where it ended first, its whole output.
TEST_F(OutputFile, SignalsWhileTheNameIsMadeLeaveNothingBehind) {
    const Input& input = inputs[1];  // "small": one piece at a time
    const EnvChanges slow = {{"QUELM_TEST_SLOW_CREATE", "4000"}};
    const std::string encrypted = encrypted_under(PHRASE, input.plain);
    const int delays_us[] = {0,    300,  700,  1000, 1500, 2000,  2500,  3000,  3500,
                             4000, 4500, 5000, 6000, 7000, 8000,  9000,  10000, 11000,
                             12000, 14000, 16000, 20000, 25000, 30000};
    int ended_by_signal = 0;
    for (Way way : {Way::hidden, Way::no_links, Way::fat}) {
        for (const SignalCase& c : signal_cases()) {
            if (c.effect != Effect::ends || c.sig == SIGKILL) continue;
            const int sig = c.sig;
            // A sanitizer's runtime takes a fault for a crash of its own to
            // report, from its first instant on, before the program can
            // hand it on.
            const bool fault = sig == SIGSEGV || sig == SIGABRT || sig == SIGSYS;
            if (UNDER_SANITIZER && fault) continue;
            for (int delay : delays_us) {
                SCOPED_TRACE(::testing::Message() << way_name(way) << ", " << strsignal(sig)
                                                  << " after " << delay << " us");
                StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way, 0, "",
                                 slow);
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
                run.signal(sig);
                RunResult r = run.finish();
                if (r.signal != 0) {
                    EXPECT_EQ(r.signal, sig);
                    EXPECT_EQ(files(), names_of_inputs());
                    ++ended_by_signal;
                } else {
                    EXPECT_EQ(r.status, 0);
                    EXPECT_TRUE(read_file(dir.file("out")) == encrypted);
                    EXPECT_EQ(files(), with(names_of_inputs(), "out"));
                }
                for (const std::string& name : files()) {
                    if (name != "small" && name != "large") std::filesystem::remove(dir.file(name));
                }
            }
        }
    }
    EXPECT_GT(ended_by_signal, 0) << "no signal came before the end";
}

// The report is made at the end of the self-test, under a hidden name
// made slowly in the same way: a signal that comes once that name is there
// (while the call that makes it has not yet returned, or after it) removes
// it, and the last report stays as it was until the new one is whole.
TEST_F(OutputFile, SignalsWhileTheReportIsMadeLeaveNoHiddenName) {
    if (UNDER_THREAD_SANITIZER) GTEST_SKIP() << "ThreadSanitizer defers signal handlers to its next call";
    const EnvChanges slow = {{"QUELM_TEST_SLOW_CREATE", "20000"}};
    write_file(dir.file("quelm.rpt"), "the last report\n");
    int ended_by_signal = 0;
    for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGALRM}) {
        for (int delay : {0, 5000, 15000, 25000}) {
            SCOPED_TRACE(::testing::Message() << strsignal(sig) << ", " << delay
                                              << " us after the hidden name appeared");
            StoppableRun run({"/T"}, dir.path(), Way::unnamed, 0, "", slow);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            auto made = [&] {
                for (const std::string& name : files()) {
                    if (is_hidden_leftover(name)) return true;
                }
                return false;
            };
            while (!made() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            run.signal(sig);
            RunResult r = run.finish();
            if (r.signal == 0) {
                // The report was done before the signal came.
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(files(), with(names_of_inputs(), "quelm.rpt"));
                write_file(dir.file("quelm.rpt"), "the last report\n");
                continue;
            }
            EXPECT_EQ(r.signal, sig);
            EXPECT_EQ(files(), with(names_of_inputs(), "quelm.rpt"));
            // The last report, or, where the signal came once the new one had
            // its name, the new one whole.
            const std::string report = read_file(dir.file("quelm.rpt"));
            if (report != "the last report\n") {
                EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 10004);
                write_file(dir.file("quelm.rpt"), "the last report\n");
            }
            ++ended_by_signal;
        }
    }
    EXPECT_GT(ended_by_signal, 0) << "no signal came while the report was made";
}

// Status 13 and 15 leave nothing under the name and nothing beside it: a
// shorter file that a later run cannot tell from a whole one is lost data.
TEST_F(OutputFile, FailuresHalfWayLeaveNothing) {
    const std::size_t limit = 400 * 512;  // ulimit -f counts 512-byte blocks
    for (Way way : ALL_WAYS) {
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(way_name(way)) + ", " + input.name);
            // The input is cut short while the run is stopped.
            const std::size_t cut = input.stop_at + 43690;
            {
                StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way,
                                 input.stop_at);
                ASSERT_TRUE(run.stopped());
                if (!output_made_as_asked(way)) GTEST_SKIP() << SANITIZER_SERVES_CALLS;
                std::filesystem::resize_file(dir.file(input.name), cut);
                run.go_on();
                RunResult r = run.finish();
                const std::size_t written = cut - cut % PIECE_SIZE;
                EXPECT_EQ(r.status, 13);
                EXPECT_EQ(r.out, run_header("Encrypting", input.name, "out") +
                                     count_before_error(written, "encrypted"));
                EXPECT_EQ(r.err, named("ERROR_READING", input.name) + SHRANK);
                EXPECT_EQ(files(), names_of_inputs());
                write_file(dir.file(input.name), input.plain);
            }

            // The file-size limit stops the writes. (ThreadSanitizer's runtime
            // writes a file of its own at start, which the limit refuses.)
            if (!UNDER_THREAD_SANITIZER) {
                StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way, 0,
                                 "ulimit -f " + std::to_string(limit / 512));
                RunResult r = run.finish();
                EXPECT_EQ(r.status, 15);
                EXPECT_EQ(r.out, run_header("Encrypting", input.name, "out") +
                                     count_before_error(limit, "encrypted"));
                EXPECT_EQ(r.err, named("ERROR_WRITING", "out") + FILE_TOO_LARGE);
                EXPECT_EQ(files(), names_of_inputs());
            }
        }
    }
}

// FUSE and NFS may report EINTR from calls that the reads and writes do
// not cover: the first flush to disk, link, rename and close of a file
// each report it here, before doing anything or after having done it.
// Every run still ends whole under its name, and the report too.
TEST_F(OutputFile, InterruptedCallsAreDoneAfterAll) {
    for (const char* when : {"before", "after"}) {
        const EnvChanges interrupted = {{"QUELM_TEST_EINTR", when}};
        for (Way way : ALL_WAYS) {
            for (const Input& input : inputs) {
                SCOPED_TRACE(std::string("EINTR ") + when + ", " + way_name(way) + ", " + input.name);
                StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way, 0, "",
                                 interrupted);
                RunResult r = run.finish();
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out, run_header("Encrypting", input.name, "out") +
                                     progress(input.plain.size(), "encrypted") + "\n");
                EXPECT_TRUE(read_file(dir.file("out")) == encrypted_under(PHRASE, input.plain));
                EXPECT_EQ(files(), with(names_of_inputs(), "out"));
                std::filesystem::remove(dir.file("out"));
            }
        }
        SCOPED_TRACE(std::string("EINTR ") + when + ", the report");
        write_file(dir.file("quelm.rpt"), "an old report\n");
        StoppableRun run({"/T"}, dir.path(), Way::unnamed, 0, "", interrupted);
        RunResult r = run.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Can't open"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
        EXPECT_EQ(read_file(dir.file("quelm.rpt")).size(), 10000 * 6 + 6 + 14 + r.out.size());
        EXPECT_EQ(files(), with(names_of_inputs(), "quelm.rpt"));
        std::filesystem::remove(dir.file("quelm.rpt"));
    }
}

// A disk that fills part way: the count shown before "Error writing to"
// is the number of bytes on disk, to the byte, also inside a piece.
// Nothing of the output is left, whether or not the full file system
// refuses new links too (a full FUSE file system may).
TEST_F(OutputFile, FullDiskShowsTheBytesOnDisk) {
    for (bool links_refused : {false, true}) {
        for (Way way : ALL_WAYS) {
            for (const Input& input : inputs) {
                for (std::size_t room : {std::size_t{0}, std::size_t{5}, 3 * PIECE_SIZE,
                                         3 * PIECE_SIZE + 4321, std::size_t{1000000}}) {
                    if (room >= input.plain.size()) continue;
                    SCOPED_TRACE(::testing::Message()
                                 << way_name(way) << ", " << input.name << ", room for " << room
                                 << (links_refused ? ", links refused" : ""));
                    EnvChanges full = {{"QUELM_TEST_FULL_AFTER", std::to_string(room)}};
                    if (links_refused) full["QUELM_TEST_FULL_REFUSES_LINKS"] = "1";
                    StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way, 0,
                                     "", full);
                    RunResult r = run.finish();
                    EXPECT_EQ(r.status, 15);
                    EXPECT_EQ(r.out, run_header("Encrypting", input.name, "out") +
                                         count_before_error(room, "encrypted"));
                    EXPECT_EQ(r.err, named("ERROR_WRITING", "out") + NO_SPACE);
                    EXPECT_EQ(files(), names_of_inputs());
                }
            }
        }
    }
}

// Whoever takes the name while the run goes on keeps it: the run's work
// is discarded, and it says so as it would have at the start.
TEST_F(OutputFile, NameTakenDuringTheRunIsNotReplaced) {
    for (Way way : ALL_WAYS) {
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(way_name(way)) + ", " + input.name);
            StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way,
                             input.stop_at);
            ASSERT_TRUE(run.stopped());
            if (!output_made_as_asked(way)) GTEST_SKIP() << SANITIZER_SERVES_CALLS;
            write_file(dir.file("out"), "someone else's");
            run.go_on();
            RunResult r = run.finish();
            EXPECT_EQ(r.status, 14);
            EXPECT_EQ(r.out, run_header("Encrypting", input.name, "out") +
                                 count_before_error(input.plain.size(), "encrypted"));
            EXPECT_EQ(r.err, named("CANT_OPEN", "out") + NAME_TAKEN);
            EXPECT_EQ(read_file(dir.file("out")), "someone else's");
            EXPECT_EQ(files(), with(names_of_inputs(), "out"));
            std::filesystem::remove(dir.file("out"));
        }
    }
}

// SIGKILL, which nothing can catch, at any moment while the name is
// given (each call that makes a name slowed as before): under the name
// there is nothing, or the whole output; at most a hidden name stands
// beside it. Only where the file system neither links nor renames without
// replacing (fusefat) can an empty entry of the run's own stand under the
// name (the manual says so).
TEST_F(OutputFile, KillWhileTheNameIsGivenLeavesNoEmptyFile) {
    const Input& input = inputs[0];  // "small"
    const EnvChanges slow = {{"QUELM_TEST_SLOW_CREATE", "4000"}};
    const std::string encrypted = encrypted_under(PHRASE, input.plain);
    for (Way way : {Way::hidden, Way::no_links, Way::fat}) {
        bool whole = false;
        for (int delay = 0; delay <= 60000; delay += 1000) {
            SCOPED_TRACE(::testing::Message() << way_name(way) << ", SIGKILL after " << delay << " us");
            StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), way, 0, "", slow);
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            run.signal(SIGKILL);
            run.finish();
            std::vector<std::string> others;
            for (const std::string& name : files()) {
                if (!is_hidden_leftover(name)) others.push_back(name);
            }
            if (others != names_of_inputs()) {
                ASSERT_EQ(others, with(names_of_inputs(), "out"));
                const std::string left = read_file(dir.file("out"));
                if (way != Way::fat || !left.empty()) {
                    EXPECT_TRUE(left == encrypted);
                }
                whole = whole || left == encrypted;
            }
            for (const std::string& name : files()) {
                if (name != "small" && name != "large") std::filesystem::remove(dir.file(name));
            }
        }
        EXPECT_TRUE(whole) << "no run came to its end within the delays";
    }
}

// An input that grows just after a read met its end (another process
// appending to it: a file still being copied or downloaded): where the
// threads write their batches at offsets, a batch past the end may have
// been read and written meanwhile. The end met is the end: the count and
// the file are those of the input as it was read to that end.
TEST_F(OutputFile, InputThatGrowsAfterItsEndIsCutAtTheCount) {
    const Input& input = inputs[1];  // "large": read ahead on threads
    const std::string decrypted = decrypted_under(PHRASE, input.plain);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        StoppableRun run({"/D", input.name, "out", "/P" + PHRASE}, dir.path(), Way::unnamed, 0, "",
                         {{"QUELM_TEST_GROW_BY", "1000000"}});
        RunResult r = run.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, run_header("Decrypting", input.name, "out") +
                             progress(input.plain.size(), "decrypted") + "\n");
        EXPECT_EQ(r.err, RANDOM_WARNING + RANDOM_CAUSE);
        EXPECT_EQ(std::filesystem::file_size(dir.file("out")), input.plain.size());
        EXPECT_TRUE(read_file(dir.file("out")) == decrypted);
        std::filesystem::remove(dir.file("out"));
        write_file(dir.file(input.name), input.plain);
    }
}

// A file system that says it stored a write it lost: the file on disk is
// shorter than the count, and the run fails rather than give it the name.
TEST_F(OutputFile, OutputShorterThanTheCountIsNotPublished) {
    for (Way way : ALL_WAYS) {
        for (const Input& input : inputs) {
            for (const char* direction : {"/E", "/D"}) {
                SCOPED_TRACE(std::string(way_name(way)) + ", " + input.name + ", " + direction);
                StoppableRun run({direction, input.name, "out", "/P" + PHRASE}, dir.path(), way, 0,
                                 "", {{"QUELM_TEST_LOSE_WRITES_FROM", "300000"}});
                RunResult r = run.finish();
                const char* verb = direction[1] == 'E' ? "encrypted" : "decrypted";
                EXPECT_EQ(r.status, 15);
                EXPECT_EQ(r.out, run_header(direction[1] == 'E' ? "Encrypting" : "Decrypting",
                                            input.name, "out") +
                                     count_before_error(input.plain.size(), verb));
                EXPECT_EQ(r.err, named("ERROR_WRITING", "out") + SIZE_DIFFERS);
                EXPECT_EQ(files(), names_of_inputs());
            }
        }
    }
}

// A file that grows while it is read is read to its new end.
TEST_F(OutputFile, InputThatGrowsIsReadToItsEnd) {
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        StoppableRun run({"/E", input.name, "out", "/P" + PHRASE}, dir.path(), Way::unnamed,
                         input.stop_at);
        ASSERT_TRUE(run.stopped());
        const std::string grown = input.plain + pseudo_random_bytes(77777, 83);
        write_file(dir.file(input.name), grown);
        run.go_on();
        RunResult r = run.finish();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, run_header("Encrypting", input.name, "out") +
                             progress(grown.size(), "encrypted") + "\n");
        EXPECT_TRUE(read_file(dir.file("out")) == encrypted_under(PHRASE, grown));
        std::filesystem::remove(dir.file("out"));
        write_file(dir.file(input.name), input.plain);
    }
}

}  // namespace
