// Screen output the same on every system, on top of each system's
// out_write.
#include "platform/screen.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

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

void out_failure(const char* what, const char* name, const char* reason) {
    out_format("%s %s\n", what, ShownName(name).text());
    if (reason != nullptr) out_line(reason);
}

}  // namespace platform
