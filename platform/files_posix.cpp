// The files layer's POSIX calls.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/system.hpp"

namespace platform {

// Carries out the layer's single steps with descriptors and turns errno into the results that the
// common code reads. An output's entries are reached relative to the descriptor that open_folder
// stores, so it comes before the other folder calls and close_folder after them, the flush
// included. A file is made by create_unnamed or create_entry, and gets its final name through
// link_unnamed, link_entry or rename_entry. NameCall keeps apart a name already taken, a call
// unsupported here and a real failure, so that a caller can choose another way.
extern const bool SLASH_STARTS_PATHS = true;
extern const char TEXT_LINE_END[] = "\n";
extern const SystemCodes CODES{EBADF, ENAMETOOLONG, EISDIR, EISDIR};

namespace {

Result failed(int code) { return Result{false, code}; }
Result failed_with_errno() { return failed(errno); }

// The call again while a signal interrupts it.
template <class Call>
auto retrying(Call call) {
    // errno is looked at only after a negative result, because a call that succeeds may leave an
    // old value in it.
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}

int open_at(int folder, const char* name, int flags, mode_t mode = 0) {
    return retrying([&] { return ::openat(folder, name, flags, mode); });
}

FileIdentity identity_of(const struct stat& info) {
    FileIdentity identity;
    // The volume is known for whatever stat describes, so between two such identities same_file
    // compares device and inode and does not fall back on the size.
    identity.known = identity.volume_known = true;
    identity.regular = S_ISREG(info.st_mode) && info.st_size >= 0;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.number[0] = static_cast<std::uint64_t>(info.st_ino);
    identity.size = identity.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return identity;
}

bool is_directory(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

Result open_standard(FileHandle& file, int fd) {
    // What process_init put there is no stream of the caller's.
    if (closed_at_start(fd)) return failed(EBADF);
    // Takes the lowest free number from 3 up, so the copy cannot land on 0, 1 or 2 even when one
    // of them is free. It shares its position with the original, but closing it leaves the
    // original open.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return failed_with_errno();
    file.adopt(own);
    return Result{};
}

NameCall call_failed(int code) {
    return NameCall{code == EEXIST ? NameCall::taken : NameCall::failed, code};
}

// A file system that talks to a server (FUSE, NFS) may have made a link or
// rename before it reported the interruption: the name then in the way is
// this very file, which is success.
template <class Call>
NameCall naming(Call call, const OutputFolder& folder, const char* to, const FileHandle& file) {
    // Set once a try was interrupted. Without that, EEXIST or ENOENT means what it says, and the
    // entry is not examined.
    bool interrupted = false;
    for (;;) {
        if (call() == 0) return NameCall{NameCall::done, 0};
        if (errno == EINTR) {
            interrupted = true;
            continue;
        }
        // Saved because entry_is_file makes system calls of its own, which may change errno.
        const int code = errno;
        // A repeated link meets its own new name (EEXIST); a repeated rename no longer finds its
        // source (ENOENT). Only if the entry is the open file did the earlier try succeed.
        if ((code == EEXIST || code == ENOENT) && interrupted &&
            entry_is_file(folder, to, file.fd())) {
            return NameCall{NameCall::done, 0};
        }
        return call_failed(code);
    }
}

// The one way to link a file without a name that needs no privilege.
void proc_path(char (&path)[64], Descriptor fd) {
    // The prefix has 14 characters and an int at most 11, so 64 is ample.
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}

// The names the ending duty removes (ready_removal).
Descriptor readied_folders[2] = {-1, -1};
// Copies in static storage, so that remove_readied needs no allocation and no pointer into an
// output's state. A row is as large as the state's leaf, so a name from there is not cut.
char readied_leaves[2][sizeof OutputFileState::leaf];

}  // namespace

const char* system_error_text(int code) { return std::strerror(code); }

Result close_descriptor(Descriptor fd) {
    // Gone whatever close returns, EINTR included: a retry could close one
    // another thread has just been given. What matters was flushed before.
    if (::close(fd) != 0 && errno != EINTR) return failed_with_errno();
    return Result{};
}

Moved read_once(Descriptor fd, void* buffer, std::size_t length, std::int64_t offset) {
    ssize_t n = retrying([&] {
        // read moves the position and works on pipes too; pread needs a file that can seek and
        // fails on a pipe.
        return offset < 0 ? ::read(fd, buffer, length)
                          : ::pread(fd, buffer, length, static_cast<off_t>(offset));
    });
    if (n < 0) return Moved{false, 0, errno};
    return Moved{true, static_cast<std::size_t>(n), 0};
}

Moved write_once(Descriptor fd, const void* data, std::size_t length, std::int64_t offset) {
    ssize_t n = retrying([&] {
        return offset < 0 ? ::write(fd, data, length)
                          : ::pwrite(fd, data, length, static_cast<off_t>(offset));
    });
    // A write that stored part of the data returns that shorter count, not an error, so a failure
    // here has 0 bytes to report. The reason for the stop comes with the next call.
    if (n < 0) return Moved{false, 0, errno};
    return Moved{true, static_cast<std::size_t>(n), 0};
}

Result open_for_reading(FileHandle& file, const char* name) {
    int fd = open_at(AT_FDCWD, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed_with_errno();
    file.adopt(fd);
    struct stat info;
    // Opening a directory read-only succeeds, so the refusal has to be made here. The code is kept
    // in a variable because closing the file may change errno.
    int code = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (code != 0) file.close_quietly();
    return code != 0 ? failed(code) : Result{};
}

bool names_a_pipe(const char* name) {
    struct stat info;
    // stat looks at the FIFO without opening it, so a waiting writer notices nothing.
    return ::stat(name, &info) == 0 && S_ISFIFO(info.st_mode);
}

Result open_standard_input(FileHandle& file) {
    if (Result opened = open_standard(file, STDIN_FILENO); !opened) return opened;
    if (is_directory(file.fd())) {
        file.close_quietly();
        return failed(EISDIR);
    }
    return Result{};
}

Result open_standard_output(FileHandle& file) { return open_standard(file, STDOUT_FILENO); }

void widen_pipe(FileHandle& file, std::size_t bytes) {
#ifdef F_SETPIPE_SZ
    // The fcntl call takes an int: a wish for 5 GiB becomes INT_MAX.
    const int room = bytes < INT_MAX ? static_cast<int>(bytes) : INT_MAX;
    struct stat info;
    // Only ever asks for more room, never less. The result is ignored: when the system refuses the
    // size, the pipe works on with the room it has.
    if (file.is_open() && ::fstat(file.fd(), &info) == 0 && S_ISFIFO(info.st_mode) &&
        ::fcntl(file.fd(), F_GETPIPE_SZ) < room) {
        ::fcntl(file.fd(), F_SETPIPE_SZ, room);
    }
#else
    (void)file;
    (void)bytes;
#endif
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool is_terminal(const FileHandle& file) { return file.is_open() && ::isatty(file.fd()) == 1; }

FileIdentity identity_of_handle(Descriptor fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 ? identity_of(info) : FileIdentity{};
}

FileIdentity identity_of_name(const char* name) {
    struct stat info;
    if (name == nullptr || name[0] == '\0' || ::stat(name, &info) != 0) return FileIdentity{};
    return identity_of(info);
}

FileIdentity identity_of_entry(const OutputFolder& folder, const char* leaf) {
    struct stat info;
    // The entry itself is described, not a link's target, so a symbolic link that leads to the
    // output does not pass for the output.
    if (::fstatat(folder.handle, leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) return FileIdentity{};
    return identity_of(info);
}

FileIdentity identity_of_standard_input() {
    return closed_at_start(STDIN_FILENO) ? FileIdentity{} : identity_of_handle(STDIN_FILENO);
}

EntryKind kind_of_name(const char* name) {
    struct stat info;
    // Any failure of stat gives `none`, a folder that may not be searched included, so `none` does
    // not prove that the name is free.
    if (::stat(name, &info) != 0) return EntryKind::none;
    if (S_ISREG(info.st_mode)) return EntryKind::regular;
    if (S_ISDIR(info.st_mode)) return EntryKind::directory;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return EntryKind::device;
    if (S_ISFIFO(info.st_mode)) return EntryKind::pipe;
    if (S_ISSOCK(info.st_mode)) return EntryKind::socket;
    return EntryKind::other;
}

AnyOrder takes_writes_in_any_order(const FileHandle& file) {
    // The file systems' own numbers (linux/magic.h), as fstatfs gives them.
    constexpr unsigned long TMPFS = 0x01021994, EXT = 0xEF53, XFS = 0x58465342,
                            BTRFS = 0x9123683E;
    struct statfs info;
    if (retrying([&] { return ::fstatfs(file.fd(), &info); }) != 0) return AnyOrder::not_known;
    // Keeps the low 32 bits. BTRFS has its top bit set: from a signed 32-bit field it would widen
    // to 0xFFFFFFFF9123683E in a 64-bit long and match nothing.
    const auto kind = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
    if (kind == TMPFS) return AnyOrder::in_memory;
    if (kind == EXT || kind == XFS || kind == BTRFS) return AnyOrder::on_disk;
    return AnyOrder::not_known;
}

Result set_file_size(FileHandle& file, std::uint64_t size) {
    if (retrying([&] { return ::ftruncate(file.fd(), static_cast<off_t>(size)); }) != 0) {
        return failed_with_errno();
    }
    return Result{};
}

bool others_may_read(const FileHandle& file) {
    struct stat info;
    // False also when the file is closed or fstat fails, so false alone does not show that the
    // file is private.
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return false;
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool name_is_taken(const char* name) {
    struct stat info;
    return ::lstat(name, &info) == 0;
}

// ---- The output file's calls

std::size_t folder_part_length(const char* name) {
    // "out/a.txt" gives 4, the length of "out/"; "/a.txt" gives 1; "a.txt" gives 0, which
    // open_folder takes as the current folder.
    const char* slash = std::strrchr(name, '/');
    return slash != nullptr ? static_cast<std::size_t>(slash - name) + 1 : 0;
}

Result open_folder(OutputFolder& folder) {
    const char* name = folder.name[0] != '\0' ? folder.name : ".";
    // Reading the folder is needed only to flush it; a folder that may be
    // written but not read is used all the same.
    int fd = open_at(AT_FDCWD, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Set from the first try alone. A descriptor from the second, made with O_PATH, can serve as
    // the base for names but cannot be flushed.
    folder.readable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = open_at(AT_FDCWD, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed_with_errno();
    folder.handle = fd;
    return Result{};
}

// May be called twice, as the handle is reset. ready_removal copies the descriptor's number
// without duplicating it, so a readied name can be removed only while this folder is open.
void close_folder(OutputFolder& folder) {
    if (folder.handle >= 0) ::close(folder.handle);
    folder.handle = -1;
}

// Returns 0 both for an entry found and for one that is absent; `kind` tells them apart. Links are
// not followed, so a link to a directory counts as `other`.
int look_up_entry(const OutputFolder& folder, const char* leaf, EntryKind& kind) {
    struct stat info;
    kind = EntryKind::none;
    if (::fstatat(folder.handle, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        kind = S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::other;
        return 0;
    }
    return errno == ENOENT ? 0 : errno;
}

NameCall create_entry(const OutputFolder& folder, const char* leaf, FileHandle& file) {
    // O_EXCL makes the check for the name and its creation one step: an entry that exists, even a
    // dangling link, gives EEXIST and so `taken`.
    int fd = open_at(folder.handle, leaf,
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                     S_IRUSR | S_IWUSR);
    if (fd < 0) return call_failed(errno);
    file.adopt(fd);
    return NameCall{NameCall::done, 0};
}

// Nothing to clean up, whatever ends the process.
NameCall create_unnamed(const OutputFolder& folder, FileHandle& file) {
    // O_EXCL must stay out of these flags: with O_TMPFILE it would forbid giving the file a name
    // later.
    int fd = open_at(folder.handle, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // EISDIR: a system that does not know unnamed files at all.
    if (fd < 0) {
        return errno == EOPNOTSUPP || errno == EISDIR ? NameCall{NameCall::unsupported, 0}
                                                      : call_failed(errno);
    }
    file.adopt(fd);
    char path[64];
    proc_path(path, fd);
    // link_unnamed can name the file only through this path. Where /proc is not mounted, that
    // shows now, before any data is written, and the caller is told `unsupported`.
    if (same_file(identity_of_name(path), identity_of_handle(fd))) {
        return NameCall{NameCall::done, 0};
    }
    file.close_quietly();
    return NameCall{NameCall::unsupported, 0};
}

void remove_entry(const OutputFolder& folder, const char* leaf) {
    // With flags of 0 a directory is not removed. A failure is not reported.
    retrying([&] { return ::unlinkat(folder.handle, leaf, 0); });
}

void ready_removal(int slot, const OutputFolder& folder, const char* leaf) {
    readied_folders[slot] = folder.handle;
    std::snprintf(readied_leaves[slot], sizeof readied_leaves[slot], "%s", leaf);
}

// Uses only the copied values and unlinkat, which POSIX allows in a signal handler. A slot never
// readied holds folder -1 and an empty name, so nothing is removed.
void remove_readied(int slot) {
    retrying([&] { return ::unlinkat(readied_folders[slot], readied_leaves[slot], 0); });
}

Result prepare_to_name(FileHandle&) { return Result{}; }

NameCall link_unnamed(const OutputFolder& folder, const char* leaf, FileHandle& file) {
    char path[64];
    proc_path(path, file.fd());
    // AT_SYMLINK_FOLLOW leads from the /proc link to the open file; without it the call would try
    // to link the /proc entry itself, on another file system. linkat does not replace an existing
    // entry.
    return naming([&] { return ::linkat(AT_FDCWD, path, folder.handle, leaf, AT_SYMLINK_FOLLOW); },
                  folder, leaf, file);
}

NameCall link_entry(const OutputFolder& folder, const char* from, const char* to,
                    FileHandle& file) {
    // Adds a second name and leaves `from` in place, so the hidden name still has to be removed
    // afterwards.
    NameCall linked = naming([&] { return ::linkat(folder.handle, from, folder.handle, to, 0); },
                             folder, to, file);
    // No hard links here (FAT).
    const int code = linked.error;
    if (linked.how == NameCall::failed && (code == EPERM || code == EOPNOTSUPP || code == ENOSYS)) {
        linked.how = NameCall::unsupported;
    }
    return linked;
}

NameCall rename_entry(const OutputFolder& folder, const char* from, const char* to,
                      bool replacing, FileHandle& file) {
    NameCall renamed = naming(
        [&] {
            const int in = folder.handle;
            // renameat puts the file in the place of an existing entry in one step;
            // RENAME_NOREPLACE makes the same move fail with EEXIST, which becomes `taken`.
            return replacing ? ::renameat(in, from, in, to)
                             : ::renameat2(in, from, in, to, RENAME_NOREPLACE);
        },
        folder, to, file);
    // A FUSE server of the older interface (fusefat) refuses a rename that
    // must not replace.
    const int code = renamed.error;
    // Limited to the call that must not replace: from a plain renameat these codes remain
    // failures.
    if (!replacing && renamed.how == NameCall::failed &&
        (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP)) {
        renamed.how = NameCall::unsupported;
    }
    return renamed;
}

Result flush_file(Descriptor fd) {
    // EINVAL: the file's system has no stable storage to flush to.
    if (retrying([&] { return ::fsync(fd); }) != 0 && errno != EINVAL) return failed_with_errno();
    return Result{};
}

Result flush_folder(const OutputFolder& folder) {
    // A folder opened with O_PATH would make fsync fail with EBADF, so it is passed over. Success
    // therefore does not prove a flush when `readable` is false.
    return folder.readable ? flush_file(folder.handle) : Result{};
}

unsigned long process_number() { return static_cast<unsigned long>(::getpid()); }

}  // namespace platform
