#include "support/pty.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& args, const PtyOptions& options) {
    int slave = -1;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (::tcgetattr(master_, &initial_) != 0) throw std::runtime_error("tcgetattr");
    int out_pipe[2] = {-1, -1};
    if (options.output_to_pipe && ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    ChildSetup setup;
    setup.cwd = options.cwd;
    setup.env = options.env;
    setup.controlling_terminal = slave;
    setup.fds[0] = slave;
    setup.fds[1] = options.output_to_pipe ? out_pipe[1] : slave;
    setup.fds[2] = slave;
    pid_ = start_quelm(args, setup);
    // The child holds the only slave descriptor, so its end shows as the
    // end of the screen.
    ::close(slave);
    screen_fd_ = master_;
    if (options.output_to_pipe) {
        ::close(out_pipe[1]);
        screen_fd_ = out_pipe[0];
    }
}

PtySession::~PtySession() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
        }
    }
    if (screen_fd_ >= 0 && screen_fd_ != master_) ::close(screen_fd_);
    if (master_ >= 0) ::close(master_);
}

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

bool PtySession::read_some(int timeout_ms) {
    struct pollfd p {};
    p.fd = screen_fd_;
    p.events = POLLIN;
    int r;
    do {
        r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return r == 0;  // nothing yet, but not the end
    char buffer[4096];
    ssize_t n;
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
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
        if (r == pid_) {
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

RunResult PtySession::finish(int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool killed = false;
    for (;;) {
        int left = remaining_ms(deadline);
        if (left == 0) {
            ::kill(pid_, SIGKILL);
            killed = true;
            break;
        }
        if (!read_some(left)) break;  // the end of the screen
    }
    if (!reaped_) {
        while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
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
    }
    return result;
}

std::string as_terminal_output(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

}  // namespace testing_support
