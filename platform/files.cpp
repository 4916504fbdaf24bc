// The parts of the files layer that are the same on every system.
#include "platform/files.hpp"

#include <cstdarg>
#include <cstdio>

namespace platform {

void TextFile::format(const char* format, ...) {
    if (stream_ == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stream_, format, args);
    va_end(args);
}

}  // namespace platform
