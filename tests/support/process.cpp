#include "support/process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::string quelm_path() { return QUELM_BINARY; }

namespace {

std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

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
        if (name == "QUELM_KEY" || changes.count(name)) continue;
        strings.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) strings.push_back(name + "=" + *value);
    }
    return strings;
}

std::vector<char*> exec_list(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

RunResult run_quelm(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv_strings;
    if (options.shell_prefix.empty()) {
        argv_strings.push_back(quelm_path());
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    } else {
        std::string command = options.shell_prefix + "; exec " + shell_quote(quelm_path());
        for (const auto& a : args) {
            command.append(" ");
            command.append(shell_quote(a));
        }
        argv_strings = {"/bin/sh", "-c", command};
    }

    std::vector<std::string> env_strings = child_environment(options.env);

    std::vector<char*> argv = exec_list(argv_strings);
    std::vector<char*> envp = exec_list(env_strings);

    int out_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    if (options.stdin_data && ::pipe(in_pipe) != 0) throw std::runtime_error("pipe");

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (options.stdin_data) {
            ::dup2(in_pipe[0], 0);
            ::close(in_pipe[0]);
            ::close(in_pipe[1]);
        } else {
            int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
            ::close(null_fd);
        }
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        if (options.run_as_uid != 0 && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(options.run_as_uid) != 0 ||
                ::setuid(options.run_as_uid) != 0) {
                ::_exit(STATUS_NO_USER);
            }
        }
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(STATUS_NO_FOLDER);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(STATUS_NO_EXEC);
    }
    ::close(out_pipe[1]);
    if (options.stdin_data) {
        ::close(in_pipe[0]);
        // Small inputs only: they fit the pipe, so writing first cannot block.
        write_all_fd(in_pipe[1], *options.stdin_data);
        ::close(in_pipe[1]);
    }
    RunResult result;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelm-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; open them up first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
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
    content << in.rdbuf();
    return content.str();
}

bool file_exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string pseudo_random_bytes(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

}  // namespace testing_support
