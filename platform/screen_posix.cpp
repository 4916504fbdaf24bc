#include "platform/screen.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

// One stream of the screen, and the piece of a line that waits for its
// end.
struct Screen {
    int fd;
    bool immediate;  // a terminal: every call written at once
    bool broken;     // the reader went away: stop trying
    char pending[4096];
    std::size_t pending_length;
};

Screen standard_output{STDOUT_FILENO, true, false, {}, 0};
Screen standard_error{STDERR_FILENO, true, false, {}, 0};
// Where the out_ lines go: standard output, or standard error.
Screen* out_screen = &standard_output;

void write_fd(Screen& screen, const char* data, std::size_t length) {
    while (length > 0 && !screen.broken) {
        ssize_t done = ::write(screen.fd, data, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            screen.broken = true;  // closed pipe, full disk: the run goes on without a screen
            return;
        }
        data += done;
        length -= static_cast<std::size_t>(done);
    }
}

void flush(Screen& screen) {
    if (screen.pending_length > 0) {
        write_fd(screen, screen.pending, screen.pending_length);
        screen.pending_length = 0;
    }
}

void keep(Screen& screen, const char* data, std::size_t length) {
    if (screen.pending_length + length > sizeof screen.pending) {
        flush(screen);
        if (length > sizeof screen.pending) {
            write_fd(screen, data, length);
            return;
        }
    }
    std::memcpy(screen.pending + screen.pending_length, data, length);
    screen.pending_length += length;
}

void write_screen(Screen& screen, const char* data, std::size_t length) {
    // Whatever the other stream holds came first.
    flush(&screen == &standard_error ? *out_screen : standard_error);
    if (screen.immediate) {
        flush(screen);
        write_fd(screen, data, length);
        return;
    }
    // Up to the last line end at once; the rest waits for its end.
    const char* end = data + length;
    const char* last_end = end;
    while (last_end > data && last_end[-1] != '\n') --last_end;
    if (last_end > data) {
        keep(screen, data, static_cast<std::size_t>(last_end - data));
        flush(screen);
    }
    if (last_end < end) keep(screen, last_end, static_cast<std::size_t>(end - last_end));
}

void reset(Screen& screen, int fd) {
    screen.fd = fd;
    screen.immediate = ::isatty(fd) == 1;
    screen.broken = false;
    screen.pending_length = 0;
}

}  // namespace

void out_init() {
    reset(standard_output, STDOUT_FILENO);
    reset(standard_error, STDERR_FILENO);
    out_screen = &standard_output;
}

void out_to_standard_error() {
    flush(*out_screen);
    out_screen = &standard_error;
}

bool out_is_terminal() { return out_screen->immediate; }
bool err_is_terminal() { return standard_error.immediate; }

void out_flush() {
    flush(standard_output);
    flush(standard_error);
}

void out_write(const char* data, std::size_t length) { write_screen(*out_screen, data, length); }
void err_write(const char* data, std::size_t length) { write_screen(standard_error, data, length); }

}  // namespace platform
