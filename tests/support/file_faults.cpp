// Preloaded into the program by a test, to put it where a real system
// puts it only by chance, each set by a variable of its environment:
// - QUELM_TEST_STOP_AT=N: the first read of a regular file that would
//   begin at byte N or later (read at its position, or pread at an
//   offset) first stops the whole process (SIGSTOP), so
//   the test can act in the middle of a run (change the input, take the
//   output's name, send a signal) and then let it go on with SIGCONT;
// - QUELM_TEST_NO_UNNAMED=1: the file system keeps no file without a name
//   (O_TMPFILE fails as it does where it is not supported);
// - QUELM_TEST_NO_LINKS=1: the file system has no hard links;
// - QUELM_TEST_FULL_AFTER=N: the file system is full once the process has
//   written N bytes to regular files (in order or at offsets, from any
//   thread): the write that crosses that line stores what fits, later
//   ones fail with ENOSPC; with
//   QUELM_TEST_FULL_REFUSES_LINKS=1 a full one refuses new links too, as
//   a full FUSE file system may;
// - QUELM_TEST_SLOW_CREATE=US: a call that makes a name (a create, a link)
//   takes US microseconds more after it has made it, as a round trip to a
//   FUSE server does, so that a signal can come while the name exists and
//   the call has not yet returned;
// - QUELM_TEST_EINTR=before or after: the first fsync, linkat, rename and
//   close of a regular file each report EINTR, as FUSE and NFS may:
//   "before" without having done anything, "after" having done it (close
//   always after: its descriptor is gone either way);
// - QUELM_TEST_NO_RENAME_NOREPLACE=1: a rename that must not replace
//   (renameat2 with flags) is refused with EINVAL, as a FUSE server of the
//   older interface (fusefat) refuses it;
// - QUELM_TEST_GROW_BY=M: the input grows by M bytes, as a file does that
//   another process appends to, just after a read has met its end: the
//   first read at an offset that begins past the file's end waits (up to
//   5 s) until a read at an offset has found nothing more at the end, then
//   appends them, then reads;
// - QUELM_TEST_NO_TRUNCATE=1: ftruncate is refused with EPERM, as fusefat
//   refuses it;
// - QUELM_TEST_LOSE_WRITES_FROM=N: a write that reaches byte N of a
//   regular file or past it stores only what lies before N, and says it
//   stored it all, as a file system that loses writes does;
// - QUELM_TEST_NO_WRITE_AT=1: a write at an offset into a regular file
//   (pwrite) fails with EIO, so that a run shows it wrote in order.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> stopped{false};
std::atomic<long long> written{0};
std::atomic<bool> full{false};
std::atomic<bool> met_end{false};
std::atomic<bool> grown{false};

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '1';
}

bool regular(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

void slow_if_asked() {
    const char* us = std::getenv("QUELM_TEST_SLOW_CREATE");
    if (us == nullptr) return;
    long value = std::atol(us);
    struct timespec pause = {value / 1000000, (value % 1000000) * 1000};
    // Runs on through signals that do not end the process.
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// Whether this is the first call of kind `which` (0 fsync, 1 linkat,
// 2 rename, 3 close) to be interrupted, and whether before or after the
// work; 0: not interrupted.
std::atomic<bool> interrupted[4];
char interruption(int which) {
    const char* when = std::getenv("QUELM_TEST_EINTR");
    if (when == nullptr || interrupted[which].exchange(true)) return 0;
    return std::strcmp(when, "before") == 0 && which != 3 ? 'b' : 'a';
}

int interrupted_call() {
    errno = EINTR;
    return -1;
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
    int fd = static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
    if (fd >= 0 && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)) slow_if_asked();
    return fd;
}

}  // namespace

namespace {

// A read of `fd` that came out `got` of `count` bytes.
ssize_t note_end(int fd, ssize_t got, size_t count) {
    if (got == 0 && count > 0 && regular(fd)) met_end.store(true);
    return got;
}

// QUELM_TEST_GROW_BY, before a read at `offset`.
void grow_if_due(int fd, long long offset, size_t count) {
    const char* by = std::getenv("QUELM_TEST_GROW_BY");
    struct stat info;
    if (by == nullptr || grown.load() || count == 0 || ::fstat(fd, &info) != 0 ||
        !S_ISREG(info.st_mode) || offset <= info.st_size) {
        return;
    }
    for (int waited = 0; !met_end.load() && waited < 5000; ++waited) {
        struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    if (grown.exchange(true)) return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int appender = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND, 0));
    if (appender < 0) return;
    char bytes[4096];
    std::memset(bytes, 0x5a, sizeof bytes);
    for (long long left = std::atoll(by); left > 0;) {
        long long n = left < static_cast<long long>(sizeof bytes) ? left : sizeof bytes;
        if (::syscall(SYS_write, appender, bytes, n) != n) break;
        left -= n;
    }
    ::syscall(SYS_close, appender);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    stop_if_due(fd);
    return ::syscall(SYS_read, fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    stop_if_due(fd, offset);
    grow_if_due(fd, offset, count);
    return note_end(fd, ::syscall(SYS_pread64, fd, buffer, count, offset), count);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    stop_if_due(fd, offset);
    grow_if_due(fd, offset, count);
    return note_end(fd, ::syscall(SYS_pread64, fd, buffer, count, offset), count);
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
    if (full.load() && set("QUELM_TEST_FULL_REFUSES_LINKS")) {
        errno = ENOSPC;
        return -1;
    }
    char when = interruption(1);
    if (when == 'b') return interrupted_call();
    int result = static_cast<int>(::syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
    if (result == 0) slow_if_asked();
    if (result == 0 && when == 'a') return interrupted_call();
    return result;
}

namespace {

// A write in order, or at `offset` when it is not negative. The room left
// is taken before the write, so that threads writing at once share it out
// as a file system would.
ssize_t write_filling(int fd, const void* data, size_t count, long long offset) {
    auto call = [&](size_t n) {
        return offset < 0 ? ::syscall(SYS_write, fd, data, n)
                          : ::syscall(SYS_pwrite64, fd, data, n, offset);
    };
    if (offset >= 0 && set("QUELM_TEST_NO_WRITE_AT") && regular(fd)) {
        errno = EIO;
        return -1;
    }
    if (const char* from = std::getenv("QUELM_TEST_LOSE_WRITES_FROM"); from != nullptr && regular(fd)) {
        const long long at = offset >= 0 ? offset : ::lseek(fd, 0, SEEK_CUR);
        const long long kept = std::atoll(from) - at;
        if (kept < static_cast<long long>(count)) {
            if (kept > 0 && call(static_cast<size_t>(kept)) != kept) return -1;
            // The position moves on as though all of it was stored.
            if (offset < 0) ::lseek(fd, at + static_cast<long long>(count), SEEK_SET);
            return static_cast<ssize_t>(count);
        }
    }
    const char* after = std::getenv("QUELM_TEST_FULL_AFTER");
    if (after == nullptr || count == 0 || !regular(fd)) return call(count);
    long long taken = written.load();
    size_t part;
    do {
        long long room = std::atoll(after) - taken;
        if (room <= 0) {
            full.store(true);
            errno = ENOSPC;
            return -1;
        }
        part = static_cast<size_t>(room) < count ? static_cast<size_t>(room) : count;
    } while (!written.compare_exchange_weak(taken, taken + static_cast<long long>(part)));
    ssize_t n = call(part);
    if (n < static_cast<ssize_t>(part)) written -= static_cast<long long>(part) - (n > 0 ? n : 0);
    return n;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t count) {
    return write_filling(fd, data, count, -1);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    return write_filling(fd, data, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
    return write_filling(fd, data, count, offset);
}

extern "C" int fsync(int fd) {
    char when = interruption(0);
    if (when == 'b') return interrupted_call();
    int result = static_cast<int>(::syscall(SYS_fsync, fd));
    if (result == 0 && when == 'a') return interrupted_call();
    return result;
}

extern "C" int rename(const char* from, const char* to) {
    char when = interruption(2);
    if (when == 'b') return interrupted_call();
#ifdef SYS_rename
    int result = static_cast<int>(::syscall(SYS_rename, from, to));
#else
    int result = static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
#endif
    if (result == 0 && when == 'a') return interrupted_call();
    return result;
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned flags) {
    if (flags != 0 && set("QUELM_TEST_NO_RENAME_NOREPLACE")) {
        errno = EINVAL;
        return -1;
    }
    char when = interruption(2);
    if (when == 'b') return interrupted_call();
    int result = static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
    if (result == 0) slow_if_asked();
    if (result == 0 && when == 'a') return interrupted_call();
    return result;
}

extern "C" int ftruncate(int fd, off_t size) {
    if (set("QUELM_TEST_NO_TRUNCATE")) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_ftruncate, fd, size));
}

extern "C" int ftruncate64(int fd, off64_t size) {
    if (set("QUELM_TEST_NO_TRUNCATE")) {
        errno = EPERM;
        return -1;
    }
#ifdef SYS_ftruncate64
    return static_cast<int>(::syscall(SYS_ftruncate64, fd, size));  // 32-bit: the size in two words
#else
    return static_cast<int>(::syscall(SYS_ftruncate, fd, size));
#endif
}

extern "C" int close(int fd) {
    char when = std::getenv("QUELM_TEST_EINTR") != nullptr && regular(fd) ? interruption(3) : 0;
    int result = static_cast<int>(::syscall(SYS_close, fd));
    if (result == 0 && when == 'a') return interrupted_call();
    return result;
}
