#include "platform/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/wipe.hpp"
#include "platform/ending.hpp"
#include "platform/screen.hpp"
#include "platform/system.hpp"

namespace platform {
namespace {

// Process-wide, for the terminal's ending duty: async-signal-safe calls.
int terminal_fd = -1;
struct termios original_mode;
struct termios raw_mode;
bool terminal_held = false;

void set_mode(const struct termios& mode) {
    while (::tcsetattr(terminal_fd, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
}

// Keys typed and not read would reach the shell, in clear.
void put_back_settings() {
    ::tcflush(terminal_fd, TCIFLUSH);
    set_mode(original_mode);
}

// Gone on in the background, the terminal is the shell's: the next read
// stops the process again (SIGTTIN) until it is in the foreground.
void take_terminal_again() {
    if (::tcgetpgrp(terminal_fd) == ::getpgrp()) set_mode(raw_mode);
}

constexpr TerminalDuty TERMINAL_DUTY{put_back_settings, take_terminal_again, nullptr};

struct termios make_raw(const struct termios& mode) {
    struct termios raw = mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN));
    // Enter as 13, Ctrl-S and Ctrl-Q as keys, all 8 bits, no signal on a break.
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK));
#ifdef IUCLC
    raw.c_iflag &= static_cast<tcflag_t>(~IUCLC);
#endif
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool echo_is_off() {
    struct termios now;
    if (::tcgetattr(terminal_fd, &now) != 0) return false;
    return (now.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (now.c_iflag & ICRNL) == 0;
}

// False when no byte came within the time; errors are the read's to report.
bool byte_comes(int fd, int timeout_ms) {
    struct pollfd p {};
    p.fd = fd;
    p.events = POLLIN;
    for (;;) {
        int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        return r != 0;
    }
}

// False at the end of the input or on a failure.
bool read_byte(int fd, std::uint8_t& byte) {
    for (;;) {
        ssize_t n = ::read(fd, &byte, 1);
        if (n >= 0) return n == 1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        byte_comes(fd, -1);  // someone made the input non-blocking
    }
}

int open_controlling_terminal() {
    int fd;
    do {
        fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

Console::Console() {
    state_.fd = open_controlling_terminal();
    if (state_.fd < 0) return;
    terminal_ = true;
    terminal_fd = state_.fd;
    if (::tcgetattr(terminal_fd, &original_mode) != 0) return;
    raw_mode = make_raw(original_mode);
    set_terminal_duty(TERMINAL_DUTY);
    terminal_held = true;
    // tcsetattr succeeds when any part of the change was made; look.
    if (::tcsetattr(terminal_fd, TCSANOW, &raw_mode) != 0 || !echo_is_off()) {
        set_mode(original_mode);
        terminal_held = false;
        clear_terminal_duty();
        return;
    }
    // The stars wrap at the terminal's width.
    struct winsize size {};
    if (::ioctl(state_.fd, TIOCGWINSZ, &size) == 0) width_ = size.ws_col;
    ready_ = true;
}

Console::~Console() {
    if (terminal_held) {
        put_back_settings();
        terminal_held = false;
        clear_terminal_duty();
    }
    if (state_.fd >= 0) ::close(state_.fd);
}

void Console::show(const char* text) {
    if (terminal_) show_on_terminal(state_.fd, text, std::strlen(text));
}

void Console::stars_shown() {}

// The star stands in the last column, where a backspace does not reach it
// alike on every terminal: the column is set outright, from the row below
// when the cursor has moved on to it.
bool Console::erase_in_place() {
    if (width_ == 0 || stars_ % width_ + 1 < width_) return false;
    char text[48];
    std::snprintf(text, sizeof text, "%s\x1b[%uG \x1b[%uG", after_erase_ ? "\x1b[A" : "", width_,
                  width_);
    show(text);
    return true;
}

// Back to the first row of stars, then blank it and every row below; the
// cursor goes on to the next line as after one row. Right after a star in
// the last column the cursor still stands in its row (a terminal moves on
// with the next character); after an erase, on the place of the next star.
bool Console::blank_star_rows() {
    if (width_ == 0 || (width_ > 78 && most_stars_ <= 78)) return false;
    unsigned up = stars_ / width_;
    if (stars_ > 0 && !after_erase_ && stars_ % width_ == 0) --up;
    char text[32] = "";
    if (up > 0) std::snprintf(text, sizeof text, "\x1b[%uA", up);
    show(text);
    show("\r\x1b[J\n");
    return true;
}

ConsoleInput Console::read_input(int wait_ms) {
    if (!ready_ || ended_) return ConsoleInput{ConsoleInput::end, 0};
    out_flush();
    if (wait_ms >= 0 && !byte_comes(state_.fd, wait_ms)) {
        return ConsoleInput{ConsoleInput::pause, 0};
    }
    std::uint8_t byte;
    if (!read_byte(state_.fd, byte)) {
        ended_ = true;
        return ConsoleInput{ConsoleInput::end, 0};
    }
    const ConsoleInput input{ConsoleInput::byte, byte};
    base::secure_wipe(&byte, sizeof byte);
    return input;
}

}  // namespace platform
