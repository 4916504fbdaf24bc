#include "platform/screen.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

bool immediate = true;
bool broken = false;  // the reader went away: stop trying
char pending[8192];
std::size_t pending_length = 0;

void write_fd(const char* data, std::size_t length) {
    while (length > 0 && !broken) {
        ssize_t done = ::write(STDOUT_FILENO, data, length);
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
    immediate = ::isatty(STDOUT_FILENO) == 1;
    broken = false;
    pending_length = 0;
}

bool out_is_terminal() { return immediate; }

void out_flush() {
    if (pending_length > 0) {
        write_fd(pending, pending_length);
        pending_length = 0;
    }
}

void out_write(const char* data, std::size_t length) {
    if (immediate) {
        write_fd(data, length);
        return;
    }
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

void out_text(const char* text) { out_write(text, std::strlen(text)); }

void out_line(const char* text) {
    out_text(text);
    out_write("\n", 1);
}

void out_format(const char* format, ...) {
    // Two names of at most 4095 bytes and a short text always fit.
    char text[12288];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    std::size_t n = static_cast<std::size_t>(length);
    out_write(text, n < sizeof text ? n : sizeof text - 1);
}

}  // namespace platform
