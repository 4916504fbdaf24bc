/*
 * Runs the program under test as a real child process and collects what it wrote and how it ended.
 * A run goes through one fork: argument and environment lists are built in the parent, the child
 * arranges its terminal, descriptors, signals, limits and user, then calls exec. The parent must
 * close its copies of the child's pipe ends before it reads, and it waits for the child only after
 * both outputs have ended. Scratch folders and small file helpers give the tests something to run
 * on.
 */
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::string quelm_path() { return QUELM_BINARY; }

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// word becomes '' and so stays an argument.
std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// A pipe may take only part of the data, so the loop goes on from what was stored. Errors are not
// reported to the caller.
void write_all_fd(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the child stopped reading
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::vector<std::string> child_environment(const EnvChanges& changes) {
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // A changed variable is left out here and added below if it has a value, so no name
        // appears twice. QUELM_KEY set in the test's own environment never passes through; only an
        // entry in `changes` can supply it.
        if (name == "QUELM_KEY" || changes.count(name)) continue;
        strings.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) strings.push_back(name + "=" + *value);
    }
    return strings;
}

// The pointers lead into `strings` itself, so the vector must outlive the list and stay unchanged
// while it is used.
std::vector<char*> exec_list(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

pid_t start_quelm(const std::vector<std::string>& args, const ChildSetup& setup) {
    std::vector<std::string> argv_strings;
    if (setup.shell_prefix.empty()) {
        argv_strings.push_back(quelm_path());
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    } else {
        // With exec the shell is replaced by the program, which keeps the pid that fork returned,
        // so signals, exit status and waitpid concern the program and not a shell around it. A
        // prefix "ulimit -f 10" gives: ulimit -f 10; exec 'path' 'arg'.
        std::string command = setup.shell_prefix + "; exec " + shell_quote(quelm_path());
        for (const auto& a : args) {
            command.append(" ");
            command.append(shell_quote(a));
        }
        argv_strings = {"/bin/sh", "-c", command};
    }
    // All that allocates memory happens before the fork; another thread could hold the allocator's
    // lock at that moment, and the child would then wait for it forever.
    std::vector<std::string> env_strings = child_environment(setup.env);
    std::vector<char*> argv = exec_list(argv_strings);
    std::vector<char*> envp = exec_list(env_strings);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid != 0) return pid;

    // In the child: only async-signal-safe calls from here on.
    if (setup.foreground_of >= 0) {
        // As a shell does for a job: the child takes the terminal itself,
        // so it never reads it from the background.
        ::signal(SIGTTOU, SIG_IGN);
        // The group has to exist before the terminal can be handed to it. The call comes from a
        // group still in the background, which would stop the child with SIGTTOU were it not
        // ignored; the loop below restores the default.
        if (::setpgid(0, 0) != 0 || ::tcsetpgrp(setup.foreground_of, ::getpid()) != 0) {
            ::_exit(STATUS_NO_TERMINAL);
        }
    } else if (setup.controlling_terminal >= 0) {
        // Only a session leader can acquire a controlling terminal, so setsid comes first.
        if (::setsid() < 0 || ::ioctl(setup.controlling_terminal, TIOCSCTTY, 0) != 0) {
            ::_exit(STATUS_NO_TERMINAL);
        }
    } else {
        ::setsid();
    }
    // Out of the way first, so that putting one in place cannot close another.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        // Takes the lowest free number from 10 up, clear of 0 to 2. With fds {1, 0, 2}, a direct
        // dup2 of 1 onto 0 would destroy the source of the next one. These copies close at exec,
        // while those dup2 makes stay open.
        moved[i] = setup.fds[i] == CLOSED ? CLOSED : ::fcntl(setup.fds[i], F_DUPFD_CLOEXEC, 10);
    }
    for (int i = 0; i < 3; ++i) {
        if (moved[i] == CLOSED) {
            ::close(i);
        } else {
            ::dup2(moved[i], i);
        }
    }
    // Signals the test sends must reach the program with their default
    // effect, whatever this process inherited; and none writes a core file.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) std::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Both limits start at zero, so without core_files the hard limit drops too and the program
    // cannot raise it again. With core_files, the soft limit rises to the hard one.
    struct rlimit core {};
    if (setup.core_files && ::getrlimit(RLIMIT_CORE, &core) == 0) core.rlim_cur = core.rlim_max;
    ::setrlimit(RLIMIT_CORE, &core);
    ::umask(setup.umask_value);
    if (setup.run_as_uid != 0 && ::geteuid() == 0) {
        // The user id goes last: once it is given up, the process may no longer change its groups.
        // The same number serves as group id.
        if (::setgroups(0, nullptr) != 0 || ::setgid(setup.run_as_uid) != 0 ||
            ::setuid(setup.run_as_uid) != 0) {
            ::_exit(STATUS_NO_USER);
        }
    }
    // Comes after the change of user, so the folder's permissions are checked against that user.
    if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(STATUS_NO_FOLDER);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(STATUS_NO_EXEC);
}

Ended wait_for(pid_t pid, int timeout_ms) {
    int wait_status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Returns 0 while the child still runs. Asking before looking at the clock means a child
        // that has already ended is collected even when the deadline has passed.
        pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return {};
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wait_status, 0);
            ADD_FAILURE() << "the program did not end";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Ended ended;
    if (WIFEXITED(wait_status)) ended.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) {
        ended.signal = WTERMSIG(wait_status);
        ended.core_dumped = WCOREDUMP(wait_status);
    }
    return ended;
}

void read_both_to_end(int out_fd, int err_fd, std::string& out, std::string& err) {
    // Both at once: a program that fills one pipe while the test waits on
    // the other would never end.
    struct pollfd ends[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    int open_ends = 2;
    char buffer[4096];
    while (open_ends > 0) {
        if (::poll(ends, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips an entry whose descriptor is negative, which is how an ended pipe drops
            // out. Any event leads to a read, including a hang-up without data, where the read
            // returns 0 and closes that end.
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            ssize_t n = ::read(ends[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(ends[i].fd);
                ends[i].fd = -1;
                --open_ends;
                continue;
            }
            into[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

RunResult run_quelm(const std::vector<std::string>& args, const RunOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2] = {-1, -1};
    // Close-on-exec keeps the test's ends out of the program. If it inherited the write end of its
    // own input pipe, it would never see that input end.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options.stdin_data && ::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int null_fd = -1;
    if (!options.stdin_data) null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    ChildSetup setup;
    setup.cwd = options.cwd;
    setup.env = options.env;
    setup.shell_prefix = options.shell_prefix;
    setup.run_as_uid = options.run_as_uid;
    setup.fds[0] = options.stdin_data ? in_pipe[0] : null_fd;
    setup.fds[1] = out_pipe[1];
    setup.fds[2] = err_pipe[1];
    pid_t pid = start_quelm(args, setup);
    ::close(err_pipe[1]);
    ::close(out_pipe[1]);
    if (null_fd >= 0) ::close(null_fd);
    if (options.stdin_data) {
        ::close(in_pipe[0]);
        // A program that ends without reading its input must not end the
        // test with SIGPIPE; the write then simply fails.
        std::signal(SIGPIPE, SIG_IGN);
        // Small inputs only: they fit the pipe, so writing first cannot block.
        write_all_fd(in_pipe[1], *options.stdin_data);
        ::close(in_pipe[1]);
    }
    RunResult result;
    read_both_to_end(out_pipe[0], err_pipe[0], result.out, result.err);
    // The time limit starts only here, after both outputs have ended.
    Ended ended = wait_for(pid);
    result.status = ended.status;
    result.signal = ended.signal;
    result.core_dumped = ended.core_dumped;
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelm-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; open them up first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Done before the increment that would descend into the folder, so one left at 0500 is
        // already 0700 when it is entered.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        found.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorting lets tests compare the whole list.
    std::sort(found.begin(), found.end());
    return found;
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file inserts nothing and sets the fail state of `content`, but str() still returns
    // an empty string.
    content << in.rdbuf();
    return content.str();
}

bool file_exists(const std::string& path) {
    struct stat info;
    // lstat does not follow a symbolic link, so a dangling one counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace testing_support
