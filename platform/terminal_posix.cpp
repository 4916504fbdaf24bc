#include "platform/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "base/wipe.hpp"
#include "platform/screen.hpp"

namespace platform {
namespace {

// Process-wide, because the signal handlers need them.
struct termios original_mode;
struct termios raw_mode;
volatile std::sig_atomic_t terminal_held = 0;

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int HANDLED_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0] + 1;
// ENDING_SIGNALS, then SIGTSTP.
struct sigaction previous_actions[HANDLED_COUNT];
bool replaced[HANDLED_COUNT];

int handled_signal(int index) {
    return index < HANDLED_COUNT - 1 ? ENDING_SIGNALS[index] : SIGTSTP;
}

void set_mode(const struct termios& mode) {
    while (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
    }
}

void set_default_action(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

// Gives the signal its default effect now.
void raise_unblocked(int sig) {
    ::raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void install_handler(int sig, void (*handler)(int));

// Only async-signal-safe calls from here on.
void on_ending_signal(int sig) {
    int saved_errno = errno;
    if (terminal_held) set_mode(original_mode);
    set_default_action(sig);
    raise_unblocked(sig);  // ends the process as the signal would have
    errno = saved_errno;
}

void on_stop_signal(int sig) {
    int saved_errno = errno;
    if (terminal_held) set_mode(original_mode);
    set_default_action(sig);
    raise_unblocked(sig);  // stops here until SIGCONT
    install_handler(sig, on_stop_signal);
    if (terminal_held) set_mode(raw_mode);
    errno = saved_errno;
}

void install_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < HANDLED_COUNT; ++i) sigaddset(&action.sa_mask, handled_signal(i));
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
}

void install_handlers() {
    for (int i = 0; i < HANDLED_COUNT; ++i) {
        int sig = handled_signal(i);
        replaced[i] = false;
        if (::sigaction(sig, nullptr, &previous_actions[i]) != 0) continue;
        // A signal the process was told to ignore (nohup) stays ignored.
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        install_handler(sig, sig == SIGTSTP ? on_stop_signal : on_ending_signal);
        replaced[i] = true;
    }
}

void remove_handlers() {
    for (int i = 0; i < HANDLED_COUNT; ++i) {
        if (replaced[i]) ::sigaction(handled_signal(i), &previous_actions[i], nullptr);
        replaced[i] = false;
    }
}

struct termios make_raw(const struct termios& mode) {
    struct termios raw = mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN));
    // Enter must arrive as 13, Ctrl-S and Ctrl-Q as keys, all 8 bits of
    // every byte as typed, and a break must raise no signal.
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK));
#ifdef IUCLC
    raw.c_iflag &= static_cast<tcflag_t>(~IUCLC);
#endif
    // Output is left as it is, so a line end still shows as one.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool echo_is_off() {
    struct termios now;
    if (::tcgetattr(STDIN_FILENO, &now) != 0) return false;
    return (now.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (now.c_iflag & ICRNL) == 0;
}

// 1 when a byte can be read, 0 when none came within the time.
int wait_readable(int timeout_ms) {
    struct pollfd p {};
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    for (;;) {
        int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        return r == 0 ? 0 : 1;  // errors: let the read report them
    }
}

// 1 with a byte, 0 at the end of the input, -1 on a failure.
int read_byte(std::uint8_t& byte) {
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return 1;
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_readable(-1);  // someone made the input non-blocking
            continue;
        }
        return -1;
    }
}

}  // namespace

ConsoleInput::ConsoleInput() {
    decoder_reset(decoder_);
    if (::isatty(STDIN_FILENO) != 1) {
        ready_ = true;
        return;
    }
    terminal_ = true;
    if (::tcgetattr(STDIN_FILENO, &original_mode) != 0) return;
    raw_mode = make_raw(original_mode);
    install_handlers();
    terminal_held = 1;
    // tcsetattr succeeds when any part of the change was made; look.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) != 0 || !echo_is_off()) {
        set_mode(original_mode);
        terminal_held = 0;
        remove_handlers();
        return;
    }
    ready_ = true;
}

ConsoleInput::~ConsoleInput() {
    if (terminal_held) {
        set_mode(original_mode);
        terminal_held = 0;
        remove_handlers();
    }
    base::secure_wipe(&queued_, sizeof queued_);
}

int ConsoleInput::read_plain() {
    if (ended_) return KEY_END;
    out_flush();
    std::uint8_t byte;
    if (read_byte(byte) != 1) {
        ended_ = true;
        return KEY_END;
    }
    return byte;
}

// Adds keys to the queue or moves a sequence on; false once nothing more
// can come.
bool ConsoleInput::refill() {
    if (ended_) return false;
    out_flush();
    queue_next_ = 0;
    if (decoder_waiting(decoder_) && wait_readable(ESCAPE_WAIT_MS) == 0) {
        queued_ = decoder_take_pause(decoder_);
        return true;
    }
    std::uint8_t byte;
    if (read_byte(byte) != 1) {
        ended_ = true;
        queued_ = decoder_take_pause(decoder_);  // a sequence cut off by the end
        return queued_.count > 0;
    }
    queued_ = decoder_take_byte(decoder_, byte);
    base::secure_wipe(&byte, sizeof byte);
    return true;
}

int ConsoleInput::read_key() {
    if (!ready_) return KEY_END;
    if (!terminal_) {
        // Bytes that are not from a keyboard follow the PC convention as
        // they stand: 0 and the next byte are one two-part key.
        int code = read_plain();
        if (code != 0) return code;
        int second = read_plain();
        return second == KEY_END ? KEY_END : TWO_PART_KEY + second;
    }
    while (queue_next_ >= queued_.count) {
        if (!refill()) return KEY_END;
    }
    std::uint16_t key = queued_.keys[queue_next_];
    queued_.keys[queue_next_] = 0;
    ++queue_next_;
    return key;
}

}  // namespace platform
