#include "platform/text_file.hpp"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

TextFile::~TextFile() { close(); }

bool TextFile::open(const char* name) {
    close();
    int fd;
    do {
        fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Line ends are "\n" on this system, so the text stream needs no
    // translation; the stream supplies the buffering.
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr) {
        ::close(fd);
        return false;
    }
    failed_ = false;
    return true;
}

void TextFile::format(const char* format, ...) {
    if (stream_ == nullptr) return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(stream_, format, args) < 0) failed_ = true;
    va_end(args);
}

bool TextFile::close() {
    if (stream_ == nullptr) return false;
    bool ok = !failed_ && std::ferror(stream_) == 0;
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
    return ok;
}

}  // namespace platform
