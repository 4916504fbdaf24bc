#include "support/pty.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time as no limit at all. Fractions are cut off, so
// less than a millisecond left counts as none.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The session leader of a job-control run: holds the terminal, starts the
// program as its foreground job and ends as the program did.
[[noreturn]] void lead_job(const std::vector<std::string>& args, ChildSetup setup, int slave,
                           int report_fd, int master) {
    ::close(master);  // the test's alone, so that its hang_up() is the terminal's
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(STATUS_NO_TERMINAL);
    setup.foreground_of = slave;
    pid_t program = start_quelm(args, setup);
    std::signal(SIGHUP, SIG_IGN);  // a hangup of the terminal leaves the program to itself
    [[maybe_unused]] ssize_t n = ::write(report_fd, &program, sizeof program);
    ::close(report_fd);
    ::close(slave);  // the program's end is the end of the screen
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::kill(::getpid(), sig);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
}

// The state letter of /proc/PID/stat: R, S, T (stopped) ...
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name stands in parentheses and may itself contain a closing one, so the last
    // counts: in "42 (a) b) S 1" the letter two places after it is S. A process that is gone gives
    // '?'.
    std::size_t close_paren = line.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < line.size() ? line[close_paren + 2]
                                                                              : '?';
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& args, const PtyOptions& options) {
    int slave = -1;
    struct winsize size {};
    size.ws_row = options.rows;
    size.ws_col = options.columns;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (::tcgetattr(master_, &initial_) != 0) throw std::runtime_error("tcgetattr");
    int out_pipe[2] = {-1, -1};
    bool to_pipe = options.output_to_pipe || options.data_to_pipe;
    if (to_pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    char name[256];
    if (::ttyname_r(slave, name, sizeof name) == 0) terminal_name_ = name;
    int in_pipe[2] = {-1, -1};
    if (options.stdin_data) {
        if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // Small inputs only: they fit the pipe, so writing first cannot block.
        for (std::size_t done = 0; done < options.stdin_data->size();) {
            ssize_t n = ::write(in_pipe[1], options.stdin_data->data() + done,
                                options.stdin_data->size() - done);
            if (n <= 0) throw std::runtime_error("write to the input pipe");
            done += static_cast<std::size_t>(n);
        }
        ::close(in_pipe[1]);
        input_fd_ = in_pipe[0];
    }
    int out_file = -1;
    if (!options.output_file.empty()) {
        out_file = ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out_file < 0) throw std::runtime_error("cannot create " + options.output_file);
    }

    ChildSetup setup;
    setup.cwd = options.cwd;
    setup.env = options.env;
    setup.core_files = options.core_files;
    setup.fds[0] = options.stdin_data ? input_fd_ : slave;
    setup.fds[1] = to_pipe ? out_pipe[1] : out_file >= 0 ? out_file : slave;
    setup.fds[2] = slave;
    if (options.job_control) {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        waited_ = ::fork();
        if (waited_ < 0) throw std::runtime_error("fork");
        if (waited_ == 0) {
            ::close(report[0]);
            lead_job(args, setup, slave, report[1], master_);
        }
        ::close(report[1]);
        ssize_t n;
        do {
            n = ::read(report[0], &pid_, sizeof pid_);
        } while (n < 0 && errno == EINTR);
        ::close(report[0]);
        if (n != sizeof pid_) pid_ = -1;
    } else {
        setup.controlling_terminal = slave;
        pid_ = start_quelm(args, setup);
        waited_ = pid_;
    }
    // The child holds the only slave descriptor, so its end shows as the
    // end of the screen.
    ::close(slave);
    if (out_file >= 0) ::close(out_file);
    screen_fd_ = master_;
    if (options.output_to_pipe) {
        ::close(out_pipe[1]);
        screen_fd_ = out_pipe[0];
    }
    if (options.data_to_pipe) {
        ::close(out_pipe[1]);
        data_fd_ = out_pipe[0];
    }
}

PtySession::~PtySession() {
    // A run that was never finished is killed and reaped here, so that no process outlives the
    // session.
    if (!reaped_ && waited_ > 0) {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        ::kill(waited_, SIGKILL);
        while (::waitpid(waited_, &wait_status_, 0) < 0 && errno == EINTR) {
        }
    }
    if (input_fd_ >= 0) ::close(input_fd_);
    // Without a pipe this is the same descriptor as master_, which must be closed only once.
    if (screen_fd_ >= 0 && screen_fd_ != master_) ::close(screen_fd_);
    if (data_fd_ >= 0) ::close(data_fd_);
    if (master_ >= 0) ::close(master_);
}

// Bytes written to the master pass through the terminal's input settings like typed keys: a Ctrl-C
// byte becomes SIGINT while the terminal has signals turned on.
void PtySession::send_key(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("write to the terminal");
        }
        done += static_cast<std::size_t>(n);
    }
}

void PtySession::type(const std::string& text) {
    for (char c : text) send_key(std::string(1, c));
}

// Waits once for output on either descriptor. True means the screen is still open, even if nothing
// came in time; false means its end or an error.
bool PtySession::read_some(int timeout_ms) {
    struct pollfd p[2] {};
    p[0].fd = screen_fd_;
    p[0].events = POLLIN;
    p[1].fd = data_fd_;  // -1: not polled
    p[1].events = POLLIN;
    int r;
    do {
        r = ::poll(p, 2, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return r == 0;  // nothing yet, but not the end
    char buffer[4096];
    ssize_t n;
    // A hang-up sets revents too, so the end of the data also leads here; the read then gives 0
    // and the -1 takes the descriptor out of later polls.
    if (p[1].revents != 0) {
        // The data goes on being drained, so the program never waits on it.
        do {
            n = ::read(data_fd_, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            data_.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(data_fd_);
            data_fd_ = -1;
        }
        // With nothing on the screen, the read below would block.
        if (p[0].revents == 0) return true;
    }
    do {
        n = ::read(screen_fd_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    // EIO: the last holder of the terminal's other side has gone.
    if (n <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool PtySession::wait_for(const std::string& text, std::size_t from, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Searches everything gathered since `from`, so a text split between two reads is found,
        // and so is one that arrived before the call.
        if (screen_.size() >= from && screen_.find(text, from) != std::string::npos) return true;
        int left = remaining_ms(deadline);
        if (left == 0) return false;
        if (!read_some(left)) return false;
    }
}

struct termios PtySession::settings() const {
    struct termios mode {};
    if (::tcgetattr(master_, &mode) != 0) throw std::runtime_error("tcgetattr");
    return mode;
}

bool PtySession::wait_stopped(int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Under job control the program is the leader's child and waitpid would refuse it, so /proc is
    // polled until it shows a stop, an end or the time runs out.
    while (waited_ != pid_) {
        // Not a child of the test: its state tells.
        char state = process_state(pid_);
        if (state == 'T' || state == 't') return true;
        if (state == 'Z' || state == '?' || remaining_ms(deadline) == 0) return false;
        ::usleep(2000);
    }
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
        if (r == pid_) {
            // Waitpid reports a stop once, so a further call waits for a new one. If the program
            // ended instead, this call has reaped it, and its status is kept for finish.
            if (WIFSTOPPED(status)) return true;
            reaped_ = true;
            wait_status_ = status;
            return false;
        }
        if (r < 0 && errno != EINTR) return false;
        if (remaining_ms(deadline) == 0) return false;
        ::usleep(2000);
    }
}

void PtySession::send_signal(int sig) { ::kill(pid_, sig); }

void PtySession::hang_up() {
    if (screen_fd_ == master_) screen_fd_ = -1;
    ::close(master_);
    master_ = -1;
}

RunResult PtySession::finish(int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool killed = false;
    for (;;) {
        int left = remaining_ms(deadline);
        if (left == 0) {
            ::kill(pid_, SIGKILL);
            if (waited_ != pid_) ::kill(waited_, SIGKILL);
            killed = true;
            break;
        }
        if (screen_fd_ < 0 || !read_some(left)) break;  // the end of the screen
    }
    // What the program wrote just before its end.
    while (data_fd_ >= 0 && !killed) {
        char buffer[4096];
        ssize_t n = ::read(data_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data_.append(buffer, static_cast<std::size_t>(n));
    }
    if (!reaped_) {
        while (::waitpid(waited_, &wait_status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    RunResult result;
    result.out = screen_;
    if (killed) {
        result.signal = SIGKILL;
    } else if (WIFEXITED(wait_status_)) {
        result.status = WEXITSTATUS(wait_status_);
    } else if (WIFSIGNALED(wait_status_)) {
        result.signal = WTERMSIG(wait_status_);
        result.core_dumped = WCOREDUMP(wait_status_);
    }
    return result;
}

// Empties the pipe, so a second call finds nothing more. Meant for after the program's end, since
// before it both would compete for the same bytes.
std::string PtySession::unread_input() {
    std::string left;
    if (input_fd_ < 0) return left;
    ::fcntl(input_fd_, F_SETFL, ::fcntl(input_fd_, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left.append(buffer, static_cast<std::size_t>(n));
    }
    return left;
}

// Mirrors the terminal's usual output translation: a newline gains a carriage return before it,
// even where the text already has one.
std::string as_terminal_output(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

std::optional<std::vector<std::string>> rendered_screen(const std::string& bytes,
                                                       unsigned columns, unsigned rows) {
    const std::string python = QUELM_SCREEN_PYTHON;
    // The empty optional lets the caller tell "no renderer set up" from a screen without lines.
    if (python.empty()) return std::nullopt;
    // popen gives a pipe in one direction only, used here for the result, so the bytes travel in a
    // file. It is removed before the status is checked, so a failed rendering leaves none behind.
    char path[] = "/tmp/quelm-screen-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    { std::ofstream(path, std::ios::binary) << bytes; }
    const std::string command = python + " " + QUELM_SCREEN_RENDERER + " " + std::to_string(columns) +
                                " " + std::to_string(rows) + " " + path;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen");
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = ::pclose(pipe);
    ::unlink(path);
    if (status != 0) throw std::runtime_error("the screen renderer failed: " + command);
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Empty lines are kept, but a final newline adds none: a, two newlines, b and a newline give
    // "a", "" and "b".
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace testing_support
