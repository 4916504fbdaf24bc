// Running the built program as a real process, and scratch folders for it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/random_bytes.hpp"

namespace testing_support {

// Variables to set (a value) or remove (nullopt) for a child.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunResult {
    std::string out;      // everything written to standard output
    std::string err;      // and to standard error (run_quelm only)
    int status = -1;      // exit status, or -1 when killed by a signal
    int signal = 0;       // the signal that ended it, or 0
    bool core_dumped = false;  // the signal that ended it wrote a core
};

struct RunOptions {
    std::string cwd;                       // empty: the test's own folder
    std::optional<std::string> stdin_data; // unset: standard input is /dev/null
    // Variables to set (a value) or remove (nullopt). QUELM_KEY is removed
    // unless it is set here.
    EnvChanges env;
    // Shell command run in the child before exec, e.g. "ulimit -f 10".
    // When set, the program is started through /bin/sh.
    std::string shell_prefix;
    // When the tests run as root: run the program as this unprivileged
    // user instead (0: as the test itself), so that file permissions bind.
    unsigned run_as_uid = 0;
};

// The user id the tests hand the program to when they run as root.
inline constexpr unsigned NOBODY_UID = 65534;

// Statuses of a child that never reached the program.
inline constexpr int STATUS_NO_TERMINAL = 124;
inline constexpr int STATUS_NO_USER = 125;
inline constexpr int STATUS_NO_FOLDER = 126;
inline constexpr int STATUS_NO_EXEC = 127;

// True when an unprivileged run could not even start, because the folders
// leading to the program or the scratch folder are closed to that user.
inline bool unprivileged_run_failed_to_start(const RunResult& r) {
    return r.status == STATUS_NO_USER || r.status == STATUS_NO_FOLDER ||
           r.status == STATUS_NO_EXEC;
}

// Path of the program under test.
std::string quelm_path();

// The test's own environment less QUELM_KEY, with `changes` applied.
std::vector<std::string> child_environment(const EnvChanges& changes);

// Pointers to the strings and a closing null, as exec takes them.
std::vector<char*> exec_list(std::vector<std::string>& strings);

RunResult run_quelm(const std::vector<std::string>& args,
                    const RunOptions& options = {});

// Reads two pipes, a child's standard output and error, until both end,
// and closes them.
void read_both_to_end(int out_fd, int err_fd, std::string& out, std::string& err);

// ---- The one child launcher, for every way the tests start the program.

// A descriptor number for ChildSetup::fds that leaves the child's one closed.
inline constexpr int CLOSED = -1;

struct ChildSetup {
    std::string cwd;     // empty: the test's own folder
    EnvChanges env;      // as for RunOptions
    // The child's descriptors 0, 1 and 2, as descriptors of the test
    // (CLOSED: left closed). Nothing else of the test's reaches the child.
    int fds[3] = {CLOSED, CLOSED, CLOSED};
    // A terminal to become the child's controlling terminal, in a session
    // of its own; -1: none, and the child still starts a session of its
    // own, without a terminal (as under cron or a CI runner), so that a
    // suite run from a terminal never prompts on it.
    int controlling_terminal = -1;
    // Instead, the child stays in the caller's session, in a process group
    // of its own that becomes the foreground of this terminal (the
    // caller's controlling one): a job of a shell with job control.
    int foreground_of = -1;
    bool core_files = false;   // core files allowed, up to the hard limit
    mode_t umask_value = 022;
    std::string shell_prefix;  // as for RunOptions
    unsigned run_as_uid = 0;   // as for RunOptions
};

// Starts the program with `args`. The child starts with every signal at
// its default action, none blocked, and no core files unless asked.
pid_t start_quelm(const std::vector<std::string>& args, const ChildSetup& setup);

struct Ended {
    int status = -1;  // exit status, -1 when a signal ended it
    int signal = 0;
    bool core_dumped = false;
};

// Waits for a started program; one that has not ended within the time is
// killed and fails the test.
Ended wait_for(pid_t pid, int timeout_ms = 60000);

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace testing_support
