#include "platform/files.hpp"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileHandle::~FileHandle() { close_quietly(); }

void FileHandle::adopt(int fd) {
    close_quietly();
    fd_ = fd;
}

void FileHandle::close_quietly() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool FileHandle::sync_and_close() {
    if (fd_ < 0) return false;
    bool ok = true;
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        // EINVAL: the file's system has no stable storage to flush to.
        ok = false;
    }
    // The descriptor is gone after close whatever it returns; never retry.
    if (::close(fd_) != 0 && errno != EINTR) ok = false;
    fd_ = -1;
    return ok;
}

bool open_for_reading(FileHandle& file, const char* name) {
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    file.adopt(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        file.close_quietly();
        return false;
    }
    return true;
}

bool create_exclusive(FileHandle& file, const char* name) {
    int fd;
    do {
        fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                    S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    file.adopt(fd);
    return true;
}

std::int64_t read_full(FileHandle& file, void* buffer, std::size_t length) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(file.fd(), at + got, length - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

bool write_all(FileHandle& file, const void* data, std::size_t length) {
    const auto* at = static_cast<const unsigned char*>(data);
    while (length > 0) {
        ssize_t n = ::write(file.fd(), at, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool regular_file_size(const FileHandle& file, std::uint64_t& size) {
    struct stat info;
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || info.st_size < 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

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
