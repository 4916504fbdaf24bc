#include "platform/files.hpp"

#include "platform/ending.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

extern const bool SLASH_STARTS_PATHS = true;

namespace {

thread_local int failure = 0;

bool fail(int code) {
    failure = code;
    return false;
}

bool fail_with_errno() { return fail(errno); }

int open_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// ---- Removing a half-made file when a signal ends the process.

// One file at a time: the report and the output are never made at once.
// Besides its own name, a file may for a moment have a second one, the
// probe that shows whether the file system makes hard links.
// The duty may run on any thread, so the flags are atomics that need
// no lock.
std::atomic<bool> removal_armed{false};
std::atomic<bool> probe_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int removal_folder = AT_FDCWD;
char removal_name[4096 + 64];
char removal_probe[4096 + 80];

// The file code's ending duty: only async-signal-safe calls here.
void remove_armed_names() {
    if (removal_armed.load()) ::unlinkat(removal_folder, removal_name, 0);
    if (probe_armed.load()) ::unlinkat(removal_folder, removal_probe, 0);
}

void arm_removal(int folder, const char* name) {
    std::size_t length = std::strlen(name);
    if (length >= sizeof removal_name) return;
    std::memcpy(removal_name, name, length + 1);
    removal_folder = folder;
    removal_armed.store(true);
    set_file_duty(remove_armed_names);
}

void arm_probe_removal(const char* name) {
    std::size_t length = std::strlen(name);
    if (!removal_armed.load() || length >= sizeof removal_probe) return;
    std::memcpy(removal_probe, name, length + 1);
    probe_armed.store(true);
}

void disarm_removal() {
    probe_armed.store(false);
    if (!removal_armed.load()) return;
    removal_armed.store(false);
    clear_file_duty();
}

// True when the entry `name` in `folder` is the open file `fd` itself.
bool is_this_file(int folder, const char* name, int fd) {
    struct stat by_name;
    struct stat by_fd;
    return ::fstatat(folder, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &by_fd) == 0 &&
           by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

// linkat, again while a signal interrupts it. A file system that talks to
// a server (FUSE, NFS) may have made the link before it reported the
// interruption: the name that is then in the way is this very file, `fd`,
// and that is success.
int link_retrying(int from_folder, const char* from, int to_folder, const char* to, int flags,
                  int fd) {
    bool interrupted = false;
    for (;;) {
        if (::linkat(from_folder, from, to_folder, to, flags) == 0) return 0;
        if (errno == EINTR) {
            interrupted = true;
            continue;
        }
        if (errno == EEXIST && interrupted && is_this_file(to_folder, to, fd)) return 0;
        return -1;
    }
}

int unlink_retrying(int folder, const char* name) {
    int result;
    do {
        result = ::unlinkat(folder, name, 0);
    } while (result != 0 && errno == EINTR);
    return result;
}

// A name that no one else uses, hidden from a plain listing; `attempt`
// counts the tries of one caller.
void hidden_name(char* out, std::size_t room, const char* prefix, unsigned attempt) {
    static unsigned made = 0;
    std::snprintf(out, room, "%s.quelm-%ld-%u", prefix, static_cast<long>(::getpid()),
                  made++ * 100 + attempt);
}

constexpr int HIDDEN_ATTEMPTS = 100;

// Where the file system keeps files with no name: an open descriptor
// names the file again through /proc, the one way to link it that needs
// no privilege. True when that path leads to this very file.
bool reachable_through_proc(int fd, char* path, std::size_t room) {
    std::snprintf(path, room, "/proc/self/fd/%d", fd);
    struct stat by_path;
    struct stat by_fd;
    return ::stat(path, &by_path) == 0 && ::fstat(fd, &by_fd) == 0 &&
           by_path.st_dev == by_fd.st_dev && by_path.st_ino == by_fd.st_ino;
}

bool write_fd(int fd, const void* data, std::size_t length, std::size_t* stored) {
    const auto* at = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    bool whole = true;
    while (done < length) {
        ssize_t n = ::write(fd, at + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            whole = fail_with_errno();
            break;
        }
        if (n == 0) {
            whole = fail(0);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (stored != nullptr) *stored = done;
    return whole;
}

bool flush_fd(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // EINVAL: the file's system has no stable storage to flush to.
    if (result != 0 && errno != EINVAL) return fail_with_errno();
    return true;
}

// Where the text file's stream writes: its descriptor, and why its first
// failed write failed. One text file at a time, as for the removal.
struct TextSink {
    int fd = -1;
    int failure = 0;
    bool failed = false;
};
TextSink text_sink;

// Writes go through the same complete writes as every file's, so a full
// disk or the file-size limit is seen, with its reason, at once.
ssize_t text_write(void* cookie, const char* data, std::size_t length) {
    auto& sink = *static_cast<TextSink*>(cookie);
    std::size_t stored = 0;
    if (!write_fd(sink.fd, data, length, &stored) && !sink.failed) {
        sink.failed = true;
        sink.failure = failure;
    }
    // The stream takes a short count as a failure.
    return static_cast<ssize_t>(stored);
}

}  // namespace

void remove_unfinished_file() {
    EndingSignalsHeld held;
    remove_armed_names();
    disarm_removal();
}

int last_error() { return failure; }

const char* error_text(int code) {
    if (code == 0) return "The system gave no reason.";
    return std::strerror(code);
}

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

bool FileHandle::close() {
    if (fd_ < 0) return fail(EBADF);
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close whatever it returns, EINTR
    // included: a retry could close a descriptor another thread has just
    // been given. What matters was flushed to disk before.
    if (::close(fd) != 0 && errno != EINTR) return fail_with_errno();
    return true;
}

bool FileHandle::sync_and_close() {
    if (fd_ < 0) return fail(EBADF);
    bool flushed = flush_fd(fd_);
    int flush_failure = failure;
    bool closed = close();
    return flushed ? closed : fail(flush_failure);
}

bool open_for_reading(FileHandle& file, const char* name) {
    int fd = open_retrying(AT_FDCWD, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail_with_errno();
    file.adopt(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        file.close_quietly();
        return fail(code);
    }
    if (S_ISDIR(info.st_mode)) {
        file.close_quietly();
        return fail(EISDIR);
    }
    return true;
}

namespace {

// A pipe of the default 64 KiB makes both ends wait on each other every
// few pieces; a larger one lets reader, workers and writer run on. Best
// effort: the system may hold a pipe to its limit.
constexpr int STREAM_PIPE_SIZE = 1 << 20;

bool open_standard(FileHandle& file, int fd) {
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return fail_with_errno();
    file.adopt(own);
#ifdef F_SETPIPE_SZ
    struct stat info;
    if (::fstat(own, &info) == 0 && S_ISFIFO(info.st_mode) &&
        ::fcntl(own, F_GETPIPE_SZ) < STREAM_PIPE_SIZE) {
        ::fcntl(own, F_SETPIPE_SZ, STREAM_PIPE_SIZE);
    }
#endif
    return true;
}

}  // namespace

bool open_standard_input(FileHandle& file) {
    if (!open_standard(file, STDIN_FILENO)) return false;
    struct stat info;
    if (::fstat(file.fd(), &info) == 0 && S_ISDIR(info.st_mode)) {
        file.close_quietly();
        return fail(EISDIR);
    }
    return true;
}

bool open_standard_output(FileHandle& file) { return open_standard(file, STDOUT_FILENO); }

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool same_regular_file(const FileHandle& a, const FileHandle& b) {
    struct stat first, second;
    if (!a.is_open() || !b.is_open() || ::fstat(a.fd(), &first) != 0 ||
        ::fstat(b.fd(), &second) != 0) {
        return false;
    }
    return S_ISREG(first.st_mode) && S_ISREG(second.st_mode) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::int64_t read_full(FileHandle& file, void* buffer, std::size_t length) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(file.fd(), at + got, length - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_with_errno();
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t read_full_at(FileHandle& file, void* buffer, std::size_t length,
                          std::uint64_t offset) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(file.fd(), at + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_with_errno();
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

bool write_all(FileHandle& file, const void* data, std::size_t length, std::size_t* stored) {
    return write_fd(file.fd(), data, length, stored);
}

bool regular_file_size(const FileHandle& file, std::uint64_t& size) {
    struct stat info;
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || info.st_size < 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool others_may_read(const FileHandle& file) {
    struct stat info;
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return false;
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// ---- OutputFile

namespace {

using Way = OutputFileState::Way;

Created creation_failed(int code) {
    failure = code;
    return Created::failed;
}

void close_folder(OutputFileState& s) {
    if (s.folder >= 0) ::close(s.folder);
    s.folder = -1;
}

Created create_unnamed(OutputFileState& s, FileHandle& file);
Created create_hidden(OutputFileState& s, FileHandle& file);
Created create_direct(OutputFileState& s, FileHandle& file);
void discard_keeping_folder(OutputFileState& s, FileHandle& file);

}  // namespace

OutputFile::~OutputFile() {
    if (state_.way != Way::none) discard();
}

void OutputFile::discard() {
    discard_keeping_folder(state_, file_);
    close_folder(state_);
}

Created OutputFile::create(const char* name) {
    if (state_.way != Way::none) discard();
    const char* slash = std::strrchr(name, '/');
    const char* leaf = slash ? slash + 1 : name;
    std::size_t leaf_length = std::strlen(leaf);
    if (leaf_length >= sizeof state_.leaf) return creation_failed(ENAMETOOLONG);
    if (leaf_length == 0) {
        // "folder/" names a folder, never a new file.
        struct stat info;
        return ::lstat(name, &info) == 0 ? Created::name_taken : creation_failed(EISDIR);
    }
    std::memcpy(state_.leaf, leaf, leaf_length + 1);

    char folder_name[4096] = ".";
    if (slash != nullptr) {
        std::size_t length = slash == name ? 1 : static_cast<std::size_t>(slash - name);
        if (length >= sizeof folder_name) return creation_failed(ENAMETOOLONG);
        std::memcpy(folder_name, name, length);
        folder_name[length] = '\0';
    }
    // Reading the folder is needed only to flush it; a folder that may be
    // written but not read is used all the same.
    int folder = open_retrying(AT_FDCWD, folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    state_.folder_readable = folder >= 0;
    if (folder < 0 && errno == EACCES) {
        folder = open_retrying(AT_FDCWD, folder_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) return creation_failed(errno);
    state_.folder = folder;

    struct stat info;
    if (::fstatat(folder, state_.leaf, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        close_folder(state_);
        return Created::name_taken;
    }
    if (errno != ENOENT) {
        int code = errno;
        close_folder(state_);
        return creation_failed(code);
    }
    Created made = create_unnamed(state_, file_);
    if (made == Created::failed && failure == EOPNOTSUPP) made = create_hidden(state_, file_);
    if (made == Created::failed && failure == EOPNOTSUPP) made = create_direct(state_, file_);
    if (made != Created::created) close_folder(state_);
    return made;
}

namespace {

// Without a name: nothing to clean up, whatever ends the process.
// EOPNOTSUPP when the file system or the system cannot.
Created create_unnamed(OutputFileState& s, FileHandle& file) {
    int fd = open_retrying(s.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // EISDIR: a system that does not know unnamed files at all.
        return creation_failed(errno == EISDIR ? EOPNOTSUPP : errno);
    }
    char path[64];
    if (!reachable_through_proc(fd, path, sizeof path)) {
        ::close(fd);
        return creation_failed(EOPNOTSUPP);
    }
    file.adopt(fd);
    s.way = Way::unnamed;
    return Created::created;
}

// Under a hidden name, if the file system can link it to its own.
// EOPNOTSUPP when it has no hard links.
Created create_hidden(OutputFileState& s, FileHandle& file) {
    int folder = s.folder;
    {
        EndingSignalsHeld held;
        int fd;
        for (unsigned attempt = 0;; ++attempt) {
            hidden_name(s.hidden, sizeof s.hidden, "", attempt);
            fd = open_retrying(folder, s.hidden,
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                               S_IRUSR | S_IWUSR);
            if (fd >= 0) break;
            if (errno != EEXIST || attempt + 1 == HIDDEN_ATTEMPTS) return creation_failed(errno);
        }
        file.adopt(fd);
        arm_removal(folder, s.hidden);
        s.way = Way::hidden;
    }
    char probe[sizeof s.hidden + 8];
    std::snprintf(probe, sizeof probe, "%s-link", s.hidden);
    int linked;
    {
        EndingSignalsHeld held;
        linked = link_retrying(folder, s.hidden, folder, probe, 0, file.fd());
        if (linked == 0) arm_probe_removal(probe);
    }
    if (linked == 0) {
        EndingSignalsHeld held;
        unlink_retrying(folder, probe);
        probe_armed.store(false);
        return Created::created;
    }
    // A name in the way shows that links are made here.
    if (errno == EEXIST) return Created::created;
    discard_keeping_folder(s, file);
    return creation_failed(EOPNOTSUPP);
}

// Under its name, as the only way left.
Created create_direct(OutputFileState& s, FileHandle& file) {
    EndingSignalsHeld held;
    int fd = open_retrying(s.folder, s.leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                           S_IRUSR | S_IWUSR);
    if (fd < 0) return errno == EEXIST ? Created::name_taken : creation_failed(errno);
    file.adopt(fd);
    arm_removal(s.folder, s.leaf);
    s.way = Way::direct;
    return Created::created;
}

}  // namespace

bool OutputFile::sync() {
    if (!file_.is_open()) return fail(EBADF);
    return flush_fd(file_.fd());
}

Published OutputFile::publish() {
    // From the final link on, the run is as good as ended: an ending signal
    // now waits for the exit instead of killing a run whose output already
    // has its name, which would report a failure beside a whole file.
    hold_ending_signals_until_exit();
    int folder = state_.folder;
    int linked = 0;
    switch (state_.way) {
        case Way::none:
            fail(EBADF);
            return Published::failed;
        case Way::unnamed: {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/fd/%d", file_.fd());
            linked = link_retrying(AT_FDCWD, path, folder, state_.leaf, AT_SYMLINK_FOLLOW,
                                   file_.fd());
            break;
        }
        case Way::hidden:
            linked = link_retrying(folder, state_.hidden, folder, state_.leaf, 0, file_.fd());
            break;
        case Way::direct:
            break;
    }
    if (linked != 0) {
        int code = errno;
        discard();
        if (code == EEXIST) return Published::name_taken;
        fail(code);
        return Published::failed;
    }
    {
        EndingSignalsHeld held;
        if (state_.way == Way::hidden) unlink_retrying(folder, state_.hidden);
        disarm_removal();
        state_.way = Way::none;
    }

    bool flushed = file_.close();
    int first_failure = failure;
    // A name survives a crash only once its folder is on stable storage.
    if (state_.folder_readable && !flush_fd(folder) && flushed) {
        flushed = false;
        first_failure = failure;
    }
    close_folder(state_);
    failure = first_failure;
    return flushed ? Published::published : Published::not_flushed;
}

namespace {

void discard_keeping_folder(OutputFileState& s, FileHandle& file) {
    file.close_quietly();
    EndingSignalsHeld held;
    if (s.way == Way::hidden) unlink_retrying(s.folder, s.hidden);
    if (s.way == Way::direct) unlink_retrying(s.folder, s.leaf);
    if (s.way == Way::hidden || s.way == Way::direct) disarm_removal();
    s.way = Way::none;
}

}  // namespace

// ---- TextFile

TextFile::~TextFile() { close(); }

bool TextFile::open(const char* name) {
    close();
    std::size_t length = std::strlen(name);
    if (length >= sizeof name_) return fail(ENAMETOOLONG);
    struct stat info;
    // A rename cannot put a file in a folder's place.
    if (::lstat(name, &info) == 0 && S_ISDIR(info.st_mode)) return fail(EISDIR);
    std::memcpy(name_, name, length + 1);

    // The hidden name goes into the same folder, so that the rename is
    // within one file system.
    char prefix[sizeof name_];
    const char* slash = std::strrchr(name, '/');
    std::size_t prefix_length = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
    std::memcpy(prefix, name, prefix_length);
    prefix[prefix_length] = '\0';
    EndingSignalsHeld held;
    int fd;
    for (int attempt = 0;; ++attempt) {
        hidden_name(hidden_, sizeof hidden_, prefix, static_cast<unsigned>(attempt));
        fd = open_retrying(AT_FDCWD, hidden_,
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
        if (fd >= 0) break;
        if (errno != EEXIST || attempt + 1 == HIDDEN_ATTEMPTS) return fail_with_errno();
    }
    // Line ends are "\n" on this system, so the text stream needs no
    // translation; the stream supplies the buffering, its writes go
    // through the sink.
    text_sink = TextSink{fd, 0, false};
    stream_ = ::fopencookie(&text_sink, "w", cookie_io_functions_t{nullptr, text_write, nullptr, nullptr});
    if (stream_ == nullptr) {
        int code = errno;
        ::close(fd);
        unlink_retrying(AT_FDCWD, hidden_);
        text_sink = TextSink{};
        return fail(code);
    }
    arm_removal(AT_FDCWD, hidden_);
    return true;
}

bool TextFile::close() {
    if (stream_ == nullptr) return fail(EBADF);
    // Only a text that is whole on stable storage replaces the old one:
    // every write stored, flushed, then renamed.
    bool whole = std::fflush(stream_) == 0 && !text_sink.failed;
    int code = text_sink.failure;
    std::fclose(stream_);
    stream_ = nullptr;
    const int fd = text_sink.fd;
    if (whole && !flush_fd(fd)) {
        whole = false;
        code = failure;
    }
    bool named = false;
    if (whole) {
        bool interrupted = false;
        for (;;) {
            if (::rename(hidden_, name_) == 0) {
                named = true;
                break;
            }
            if (errno == EINTR) {
                interrupted = true;
                continue;
            }
            // Done by a server before it reported the interruption.
            if (errno == ENOENT && interrupted && is_this_file(AT_FDCWD, name_, fd)) {
                named = true;
                break;
            }
            code = errno;
            break;
        }
    }
    // The descriptor goes whatever close says; the text is on disk.
    ::close(fd);
    text_sink = TextSink{};
    EndingSignalsHeld held;
    if (!named) unlink_retrying(AT_FDCWD, hidden_);
    disarm_removal();
    return named || fail(code);
}

bool can_open_for_reading(const char* name) {
    struct stat info;
    if (::stat(name, &info) != 0) return fail_with_errno();
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    // Opening a pipe would release a writer that waits for a reader, and
    // closing it again would leave that writer without one; pipes and
    // devices are opened only when the file work begins.
    if (!S_ISREG(info.st_mode)) return true;
    int fd = open_retrying(AT_FDCWD, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail_with_errno();
    ::close(fd);
    return true;
}

bool name_is_taken(const char* name) {
    struct stat info;
    return ::lstat(name, &info) == 0;
}

}  // namespace platform
