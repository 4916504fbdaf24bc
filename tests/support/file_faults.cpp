// Preloaded into the program by a test, to put it where a real system
// puts it only by chance, each set by a variable of its environment:
// - QUELM_TEST_STOP_AT=N: the first read of a regular file that would
//   begin at byte N or later (read at its position, or pread at an
//   offset) first stops the whole process (SIGSTOP), so
//   the test can act in the middle of a run (change the input, take the
//   output's name, send a signal) and then let it go on with SIGCONT;
// - QUELM_TEST_NO_UNNAMED=1: the file system keeps no file without a name
//   (O_TMPFILE fails as it does where it is not supported);
// - QUELM_TEST_NO_LINKS=1: the file system has no hard links.
//
// Built without 64-bit file offsets of its own: it defines both forms of
// each call itself (open and open64 ...), whichever the program uses; and
// without fortified headers, whose inline wrappers would clash with the
// calls it defines.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> stopped{false};

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '1';
}

// `offset` -1: where the descriptor's position is.
void stop_if_due(int fd, long long offset = -1) {
    if (stopped.load()) return;
    const char* at = std::getenv("QUELM_TEST_STOP_AT");
    if (at == nullptr) return;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    long long position = offset >= 0 ? offset : ::lseek(fd, 0, SEEK_CUR);
    // Sent to this very thread, so that it stops before it reads on; sent
    // to the process, another thread could take it while this one reads.
    if (position >= std::atoll(at) && !stopped.exchange(true)) {
        ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), SIGSTOP);
    }
}

int open_at(int folder, const char* name, int flags, va_list args) {
    mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
                      ? static_cast<mode_t>(va_arg(args, int))
                      : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && set("QUELM_TEST_NO_UNNAMED")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    stop_if_due(fd);
    return ::syscall(SYS_read, fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    stop_if_due(fd, offset);
    return ::syscall(SYS_pread64, fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    stop_if_due(fd, offset);
    return ::syscall(SYS_pread64, fd, buffer, count, offset);
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_at(folder, name, flags, args);
    va_end(args);
    return fd;
}

extern "C" int openat64(int folder, const char* name, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = open_at(folder, name, flags, args);
    va_end(args);
    return fd;
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    if (set("QUELM_TEST_NO_LINKS")) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
}
