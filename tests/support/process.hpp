// Running the built program as a real process, and scratch folders for it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Variables to set (a value) or remove (nullopt) for a child.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct RunResult {
    std::string out;      // everything written to standard output
    int status = -1;      // exit status, or -1 when killed by a signal
    int signal = 0;       // the signal that ended it, or 0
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
// Bytes from a fixed generator, so a failure can be reproduced.
std::string pseudo_random_bytes(std::size_t length, unsigned seed);

}  // namespace testing_support
