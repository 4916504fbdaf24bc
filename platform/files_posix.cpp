#include "platform/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/ending.hpp"
#include "platform/process.hpp"

namespace platform {

extern const bool SLASH_STARTS_PATHS = true;
extern const char TEXT_LINE_END[] = "\n";

namespace {

Result failed(int code) { return Result{false, code}; }
Result failed_with_errno() { return failed(errno); }

int open_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// ---- Removing a half-made file when a signal ends the process.

// One file at a time: the report and the output are never made at once.
// Besides its hidden name, a file may for a moment have a second one: the
// empty entry that holds its final name where the file system has no
// hard links. The duty may run on any thread, so the flags are atomics
// that need no lock.
std::atomic<bool> removal_armed{false};
std::atomic<bool> second_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int removal_folder = AT_FDCWD;
char removal_name[64];
char removal_second[4096];

// The file code's ending duty: only async-signal-safe calls here.
void remove_armed_names() {
    if (removal_armed.load()) ::unlinkat(removal_folder, removal_name, 0);
    if (second_armed.load()) ::unlinkat(removal_folder, removal_second, 0);
}

void arm_removal(int folder, const char* name) {
    std::size_t length = std::strlen(name);
    if (length >= sizeof removal_name) return;
    std::memcpy(removal_name, name, length + 1);
    removal_folder = folder;
    removal_armed.store(true);
    set_file_duty(remove_armed_names);
}

void arm_second_removal(const char* name) {
    std::size_t length = std::strlen(name);
    if (!removal_armed.load() || length >= sizeof removal_second) return;
    std::memcpy(removal_second, name, length + 1);
    second_armed.store(true);
}

void disarm_removal() {
    second_armed.store(false);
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

// renameat, the same way: done by a server before it reported the
// interruption, the name is this very file and the old one is gone.
// `flags`: renameat2's (RENAME_NOREPLACE).
int rename_retrying(int folder, const char* from, const char* to, int fd, unsigned flags = 0) {
    bool interrupted = false;
    for (;;) {
        int result = flags == 0 ? ::renameat(folder, from, folder, to)
                                : ::renameat2(folder, from, folder, to, flags);
        if (result == 0) return 0;
        if (errno == EINTR) {
            interrupted = true;
            continue;
        }
        if ((errno == ENOENT || errno == EEXIST) && interrupted && is_this_file(folder, to, fd)) {
            return 0;
        }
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
void hidden_name(char* out, std::size_t room, unsigned attempt) {
    static unsigned made = 0;
    std::snprintf(out, room, ".quelm-%ld-%u", static_cast<long>(::getpid()), made++ * 100 + attempt);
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

Result flush_fd(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // EINVAL: the file's system has no stable storage to flush to.
    if (result != 0 && errno != EINVAL) return failed_with_errno();
    return Result{};
}

}  // namespace

void remove_unfinished_file() {
    EndingSignalsHeld held;
    remove_armed_names();
    disarm_removal();
}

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

Result FileHandle::close() {
    if (fd_ < 0) return failed(EBADF);
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close whatever it returns, EINTR
    // included: a retry could close a descriptor another thread has just
    // been given. What matters was flushed to disk before.
    if (::close(fd) != 0 && errno != EINTR) return failed_with_errno();
    return Result{};
}

Result open_for_reading(FileHandle& file, const char* name) {
    int fd = open_retrying(AT_FDCWD, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed_with_errno();
    file.adopt(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        file.close_quietly();
        return failed(code);
    }
    if (S_ISDIR(info.st_mode)) {
        file.close_quietly();
        return failed(EISDIR);
    }
    return Result{};
}

bool names_a_pipe(const char* name) {
    struct stat info;
    return ::stat(name, &info) == 0 && S_ISFIFO(info.st_mode);
}

namespace {

// A pipe of the default 64 KiB makes both ends wait on each other every
// few pieces; a larger one lets reader, workers and writer run on. Best
// effort: the system may hold a pipe to its limit.
constexpr int STREAM_PIPE_SIZE = 1 << 20;

Result open_standard(FileHandle& file, int fd) {
    // What process_init put there is no stream of the caller's.
    if (closed_at_start(fd)) return failed(EBADF);
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return failed_with_errno();
    file.adopt(own);
#ifdef F_SETPIPE_SZ
    struct stat info;
    if (::fstat(own, &info) == 0 && S_ISFIFO(info.st_mode) &&
        ::fcntl(own, F_GETPIPE_SZ) < STREAM_PIPE_SIZE) {
        ::fcntl(own, F_SETPIPE_SZ, STREAM_PIPE_SIZE);
    }
#endif
    return Result{};
}

}  // namespace

Result open_standard_input(FileHandle& file) {
    if (Result opened = open_standard(file, STDIN_FILENO); !opened) return opened;
    struct stat info;
    if (::fstat(file.fd(), &info) == 0 && S_ISDIR(info.st_mode)) {
        file.close_quietly();
        return failed(EISDIR);
    }
    return Result{};
}

Result open_standard_output(FileHandle& file) { return open_standard(file, STDOUT_FILENO); }

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool is_terminal(const FileHandle& file) { return file.is_open() && ::isatty(file.fd()) == 1; }

namespace {

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{true, static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

FileIdentity identity_of_name(const char* name) {
    struct stat info;
    if (name == nullptr || name[0] == '\0' || ::stat(name, &info) != 0) return FileIdentity{};
    return identity_of(info);
}

FileIdentity identity_of_standard_input() {
    struct stat info;
    if (closed_at_start(STDIN_FILENO) || ::fstat(STDIN_FILENO, &info) != 0) return FileIdentity{};
    return identity_of(info);
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.number == b.number;
}

EntryKind kind_of_name(const char* name) {
    struct stat info;
    if (::stat(name, &info) != 0) return EntryKind::none;
    if (S_ISREG(info.st_mode)) return EntryKind::regular;
    if (S_ISDIR(info.st_mode)) return EntryKind::directory;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return EntryKind::device;
    if (S_ISFIFO(info.st_mode)) return EntryKind::pipe;
    if (S_ISSOCK(info.st_mode)) return EntryKind::socket;
    return EntryKind::other;
}

bool same_regular_file(const FileHandle& a, const FileHandle& b) {
    struct stat first, second;
    if (!a.is_open() || !b.is_open() || ::fstat(a.fd(), &first) != 0 ||
        ::fstat(b.fd(), &second) != 0) {
        return false;
    }
    return S_ISREG(first.st_mode) && S_ISREG(second.st_mode) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

namespace {

// Reads in order, or at `offset` when it is not negative.
ReadResult read_until_full(int fd, void* buffer, std::size_t length, std::int64_t offset) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = offset < 0 ? ::read(fd, at + got, length - got)
                               : ::pread(fd, at + got, length - got,
                                         static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadResult{-1, errno, got};
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return ReadResult{static_cast<std::int64_t>(got), 0, 0};
}

}  // namespace

ReadResult read_full(FileHandle& file, void* buffer, std::size_t length) {
    return read_until_full(file.fd(), buffer, length, -1);
}

ReadResult read_full_at(FileHandle& file, void* buffer, std::size_t length, std::uint64_t offset) {
    return read_until_full(file.fd(), buffer, length, static_cast<std::int64_t>(offset));
}

namespace {

// Writes in order, or at `offset` when it is not negative.
WriteResult write_until_done(int fd, const void* data, std::size_t length, std::int64_t offset) {
    const auto* at = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = offset < 0 ? ::write(fd, at + done, length - done)
                               : ::pwrite(fd, at + done, length - done,
                                          static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WriteResult{false, done, errno};
        if (n == 0) return WriteResult{false, done, 0};
        done += static_cast<std::size_t>(n);
    }
    return WriteResult{true, done, 0};
}

}  // namespace

WriteResult write_all(FileHandle& file, const void* data, std::size_t length) {
    return write_until_done(file.fd(), data, length, -1);
}

WriteResult write_all_at(FileHandle& file, const void* data, std::size_t length,
                         std::uint64_t offset) {
    return write_until_done(file.fd(), data, length, static_cast<std::int64_t>(offset));
}

AnyOrder takes_writes_in_any_order(const FileHandle& file) {
    // The file systems' own numbers (linux/magic.h), as fstatfs gives them.
    constexpr unsigned long TMPFS = 0x01021994, EXT = 0xEF53, XFS = 0x58465342,
                            BTRFS = 0x9123683E;
    struct statfs info;
    int result;
    do {
        result = ::fstatfs(file.fd(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return AnyOrder::not_known;
    const auto kind = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
    if (kind == TMPFS) return AnyOrder::in_memory;
    if (kind == EXT || kind == XFS || kind == BTRFS) return AnyOrder::on_disk;
    return AnyOrder::not_known;
}

Result set_file_size(FileHandle& file, std::uint64_t size) {
    int result;
    do {
        result = ::ftruncate(file.fd(), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? Result{} : failed_with_errno();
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

bool name_is_taken(const char* name) {
    struct stat info;
    return ::lstat(name, &info) == 0;
}

// ---- OutputFile
//
// Two ways to make it, measured on the file systems in use: without a
// name, linked in under its name when whole (ext4, tmpfs, XFS, btrfs);
// else under a hidden name in the same folder, which takes the final name
// by a hard link (NFS, fuse2fs) or, where the file system has none (FAT
// through fusefat), by a rename onto an empty entry made exclusively
// under the final name just before, so that nothing of another's is ever
// replaced. The report, which replaces its name, is renamed onto it.

namespace {

using Way = OutputFileState::Way;

Creation creation_failed(int code) { return Creation{Created::failed, code}; }

void close_folder(OutputFileState& s) {
    if (s.folder >= 0) ::close(s.folder);
    s.folder = -1;
}

// Splits `name` into its folder, opened, and its leaf.
Creation open_folder(OutputFileState& s, const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* leaf = slash ? slash + 1 : name;
    std::size_t leaf_length = std::strlen(leaf);
    if (leaf_length >= sizeof s.leaf) return creation_failed(ENAMETOOLONG);
    if (leaf_length == 0) {
        // "folder/" names a folder, never a new file.
        struct stat info;
        return ::lstat(name, &info) == 0 ? Creation{Created::name_taken, 0} : creation_failed(EISDIR);
    }
    std::memcpy(s.leaf, leaf, leaf_length + 1);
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
    s.folder_readable = folder >= 0;
    if (folder < 0 && errno == EACCES) {
        folder = open_retrying(AT_FDCWD, folder_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) return creation_failed(errno);
    s.folder = folder;
    return Creation{Created::created, 0};
}

// The name must be free, or, for a file that replaces it, no folder.
Creation check_name(const OutputFileState& s) {
    struct stat info;
    if (::fstatat(s.folder, s.leaf, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // A rename cannot put a file in a folder's place.
        if (!s.replaces) return Creation{Created::name_taken, 0};
        if (S_ISDIR(info.st_mode)) return creation_failed(EISDIR);
        return Creation{Created::created, 0};
    }
    if (errno != ENOENT) return creation_failed(errno);
    return Creation{Created::created, 0};
}

// Without a name: nothing to clean up, whatever ends the process.
// EOPNOTSUPP when the file system or the system cannot.
Creation create_unnamed(OutputFileState& s, FileHandle& file) {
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
    return Creation{Created::created, 0};
}

// Under a hidden name, known to the ending duty before any signal can
// end the process with the name made.
Creation create_hidden(OutputFileState& s, FileHandle& file) {
    EndingSignalsHeld held;
    for (unsigned attempt = 0;; ++attempt) {
        hidden_name(s.hidden, sizeof s.hidden, attempt);
        int fd = open_retrying(s.folder, s.hidden,
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                               S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            file.adopt(fd);
            arm_removal(s.folder, s.hidden);
            s.way = Way::hidden;
            return Creation{Created::created, 0};
        }
        if (errno != EEXIST || attempt + 1 == HIDDEN_ATTEMPTS) return creation_failed(errno);
    }
}

// The name goes before the file is closed: a FUSE server (libfuse)
// releases a closed file after close() has returned, and a name removed
// meanwhile it keeps as .fuse_hidden*, holding the bytes and their room.
// Removed while the file is open, it is gone with the last close.
void discard_keeping_folder(OutputFileState& s, FileHandle& file) {
    {
        EndingSignalsHeld held;
        if (s.way == Way::hidden) unlink_retrying(s.folder, s.hidden);
        if (s.way == Way::hidden) disarm_removal();
    }
    file.close_quietly();
    s.way = Way::none;
}

}  // namespace

OutputFile::~OutputFile() {
    if (state_.way != Way::none) discard();
}

void OutputFile::discard() {
    discard_keeping_folder(state_, file_);
    close_folder(state_);
}

Creation OutputFile::create(const char* name, Replaces replaces) {
    if (state_.way != Way::none) discard();
    close_folder(state_);
    state_.replaces = replaces == Replaces::existing;
    Creation made = open_folder(state_, name);
    if (made.how == Created::created) made = check_name(state_);
    // A file that replaces its name goes in by a rename, which needs a name.
    if (made.how == Created::created && !state_.replaces) {
        made = create_unnamed(state_, file_);
        if (made.how == Created::failed && made.error == EOPNOTSUPP) made = create_hidden(state_, file_);
    } else if (made.how == Created::created) {
        made = create_hidden(state_, file_);
    }
    if (made.how != Created::created) close_folder(state_);
    return made;
}

Result OutputFile::sync() {
    if (!file_.is_open()) return failed(EBADF);
    return flush_fd(file_.fd());
}

namespace {

// Where links are not made, the final name is taken first by an empty
// entry of this run's own, made exclusively, and the file renamed onto it.
// The ending duty knows that entry while it stands.
int rename_onto_own_entry(OutputFileState& s, int fd) {
    EndingSignalsHeld held;
    int entry = open_retrying(s.folder, s.leaf,
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                              S_IRUSR | S_IWUSR);
    if (entry < 0) return -1;
    ::close(entry);
    arm_second_removal(s.leaf);
    if (rename_retrying(s.folder, s.hidden, s.leaf, fd) == 0) return 0;
    int code = errno;
    unlink_retrying(s.folder, s.leaf);
    errno = code;
    return -1;
}

// Gives the file its final name; -1 with errno when it could not.
// `hidden_stands`: whether the hidden name is still there (after a link).
int give_name(OutputFileState& s, int fd, bool& hidden_stands) {
    hidden_stands = false;
    if (s.way == Way::unnamed) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        return link_retrying(AT_FDCWD, path, s.folder, s.leaf, AT_SYMLINK_FOLLOW, fd);
    }
    if (s.replaces) return rename_retrying(s.folder, s.hidden, s.leaf, fd);
    if (link_retrying(s.folder, s.hidden, s.folder, s.leaf, 0, fd) == 0) {
        hidden_stands = true;
        return 0;
    }
    // EPERM, EOPNOTSUPP: no hard links here (FAT). A rename that never
    // replaces is the one step that leaves nothing half made; a FUSE
    // server of the older interface (fusefat) refuses it (EINVAL), and
    // only there the empty entry stands for a moment under the name.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    if (rename_retrying(s.folder, s.hidden, s.leaf, fd, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    return rename_onto_own_entry(s, fd);
}

}  // namespace

Publication OutputFile::publish() {
    // From the final link on, the run is as good as ended: an ending signal
    // now waits for the exit instead of killing a run whose output already
    // has its name, which would report a failure beside a whole file. (The
    // report, which replaces its name, is not the run's end.)
    if (!state_.replaces) hold_ending_signals_until_exit();
    EndingSignalsHeld held;  // (the mask it gives back holds them still)
    if (state_.way == Way::none) return Publication{Published::failed, EBADF};
    bool hidden_stands = false;
    if (give_name(state_, file_.fd(), hidden_stands) != 0) {
        int code = errno;
        discard();
        return Publication{code == EEXIST ? Published::name_taken : Published::failed, code};
    }
    if (hidden_stands) unlink_retrying(state_.folder, state_.hidden);
    disarm_removal();
    state_.way = Way::none;
    // A name survives a crash only once its folder is on stable storage;
    // a file that cannot be flushed or closed whole is taken back, while
    // the name is still known to be this file's.
    Result flushed = state_.folder_readable ? flush_fd(state_.folder) : Result{};
    const bool still_this_file = is_this_file(state_.folder, state_.leaf, file_.fd());
    // Taken back while still open, as discard() does.
    if (!flushed && still_this_file) unlink_retrying(state_.folder, state_.leaf);
    Result closed = file_.close();
    if (!flushed || !closed) {
        if (flushed && still_this_file) unlink_retrying(state_.folder, state_.leaf);
        close_folder(state_);
        return Publication{Published::not_flushed, !flushed ? flushed.error : closed.error};
    }
    close_folder(state_);
    return Publication{Published::published, 0};
}

}  // namespace platform
