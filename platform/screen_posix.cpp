/*
 * Writes screen text to one descriptor, directly when it is a terminal and otherwise through a
 * buffer that out_flush() empties. A failed write drops all later output until a stream is chosen
 * again. This state has no lock, so calls must not overlap.
 */
#include "platform/screen.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

int screen_fd = STDOUT_FILENO;
bool immediate = true;
bool broken = false;  // the reader went away: stop trying
char pending[8192];
std::size_t pending_length = 0;

void write_fd(const char* data, std::size_t length) {
    while (length > 0 && !broken) {
        ssize_t done = ::write(screen_fd, data, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            broken = true;  // closed pipe, full disk: the run goes on without a screen
            return;
        }
        data += done;
        length -= static_cast<std::size_t>(done);
    }
}

}  // namespace

void out_init() {
    screen_fd = STDOUT_FILENO;
    immediate = ::isatty(STDOUT_FILENO) == 1;
    broken = false;
    pending_length = 0;
}

void out_to_standard_error() {
    // Must come before the switch, or text gathered for standard output would land on standard
    // error.
    out_flush();
    screen_fd = STDERR_FILENO;
    immediate = ::isatty(STDERR_FILENO) == 1;
    broken = false;
}

bool out_is_terminal() { return immediate; }

void out_flush() {
    if (pending_length > 0) {
        write_fd(pending, pending_length);
        // Emptied even after a failed write, so out_write()'s copy always has room.
        pending_length = 0;
    }
}

void out_write(const char* data, std::size_t length) {
    if (immediate) {
        write_fd(data, length);
        return;
    }
    // With 8000 bytes pending, 192 more still fit; 193 flush first, which keeps the order.
    if (pending_length + length > sizeof pending) {
        out_flush();
        if (length > sizeof pending) {
            write_fd(data, length);
            return;
        }
    }
    std::memcpy(pending + pending_length, data, length);
    pending_length += length;
}

}  // namespace platform
