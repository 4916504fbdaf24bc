// Files: the layer over the operating system's file calls.
// Reads and writes are complete: a read fills the whole request unless the
// input ends, a write stores every byte or fails, and a call interrupted
// by a signal is retried. A call that can fail returns, with its result,
// the system's reason when it fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The system's handle of an open file (POSIX: a descriptor; Windows: a
// HANDLE's value); -1 when none.
#ifdef _WIN32
using Descriptor = std::intptr_t;
#else
using Descriptor = int;
#endif

// Whether a command-line word that begins with "/" may be an absolute
// path. True where paths begin with "/" (POSIX); false where "/" only
// ever begins a switch (Windows, whose absolute paths begin with a drive
// letter or "\\").
extern const bool SLASH_STARTS_PATHS;

// How a text file's lines end on this system: "\n", or "\r\n" on Windows.
extern const char TEXT_LINE_END[];

// What a call came to: done, or failed for the system's reason `error`
// (its error code; 0 when the system gave no reason, such as a write that
// stored nothing and reported nothing).
struct Result {
    bool ok = true;
    int error = 0;
    explicit operator bool() const { return ok; }
};

// The system's text for an error code, one line without a line end ("No
// space left on device"); for 0, a text that says that the system gave no
// reason. Valid until the next call; call it from one thread at a time.
const char* error_text(int code);

// Owns one open descriptor and closes it on every exit.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    bool is_open() const { return fd_ >= 0; }
    Descriptor fd() const { return fd_; }
    void adopt(Descriptor fd);
    // Closes without looking at the result.
    void close_quietly();
    // Closes, with the system's reason when it reports a failure.
    Result close();

private:
    Descriptor fd_ = -1;
};

// Opens an existing file for binary reading. Fails for anything that is
// not readable data, such as a directory.
Result open_for_reading(FileHandle& file, const char* name);

// True when `name` is a pipe with a name (a FIFO): opening it waits for a
// writer, or lets one go that waits for a reader, so it is opened only
// when it is about to be read. False for anything else (and on Windows).
bool names_a_pipe(const char* name);

// The process's standard input, or standard output, under a handle of its
// own: closing it leaves the stream itself open. Standard input that is a
// directory fails, as open_for_reading does, and a stream that was closed
// when the process started fails as a closed descriptor does (EBADF, though
// process_init put /dev/null in its place; Windows: ERROR_INVALID_HANDLE).
// The bytes pass as they are, on every system (no line-end translation).
Result open_standard_input(FileHandle& file);
Result open_standard_output(FileHandle& file);

// Where the file is a pipe that holds fewer than `bytes`, asks the system
// to let it hold that many. Best effort: the system may hold a pipe to
// its limit, and only Linux lets a reader or writer change it.
void widen_pipe(FileHandle& file, std::size_t bytes);

// True when standard output is a terminal (Windows: a console).
bool standard_output_is_terminal();

// True when the open file is a terminal (Windows: a console).
bool is_terminal(const FileHandle& file);

// Which file a name, an open file or standard input reaches, so that two
// ways to the same bytes (two names, a link, /dev/stdin, a redirection)
// can be told from two files: its volume (POSIX: st_dev; Windows: the
// volume's serial number) and its number there (st_ino; the file's id, of
// up to 128 bits), and its size. Not known for a name that leads nowhere,
// for a standard input that was closed when the process started, or, on
// Windows, for anything but a file on a disk.
struct FileIdentity {
    bool known = false;
    bool regular = false;  // a regular file, not a folder, device or pipe
    // wine gives no volume for a handle it hands over at start-up (a
    // redirection): its serial number is then 0.
    bool volume_known = false;
    std::uint64_t volume = 0;
    std::uint64_t number[2] = {};
    std::uint64_t size = 0;
};
FileIdentity identity_of_name(const char* name);  // links followed
FileIdentity identity_of_standard_input();

// True when both are known and are the same file: the same number on the
// same volume. Where one volume is not known, the number and the size
// must do.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// True when both handles are open on one and the same regular file (a
// run whose output is appended to its own input would never end).
bool same_regular_file(const FileHandle& a, const FileHandle& b);

// What a name leads to, links followed: nothing, a directory, a regular
// file, or a special file, which is no place for a new file's bytes.
enum class EntryKind { none, regular, directory, device, pipe, socket, other };
EntryKind kind_of_name(const char* name);

// A read: the number of bytes read (less than asked only at the end), or
// -1 with the system's reason. `before_failure`: of a failed read, the
// bytes it had read into the buffer before it failed, in place.
struct ReadResult {
    std::int64_t length;
    int error;
    std::size_t before_failure;
};

// Reads until `length` bytes are in or the input ends.
ReadResult read_full(FileHandle& file, void* buffer, std::size_t length);

// The same at byte `offset` of the file, without moving its position, so
// several threads may read one file at once; for regular files.
ReadResult read_full_at(FileHandle& file, void* buffer, std::size_t length, std::uint64_t offset);

// A write: whether every byte was stored, how many the system took before
// it stopped (all of them when whole), and the reason when not.
struct WriteResult {
    bool ok;
    std::size_t stored;
    int error;
};

// Writes all `length` bytes; fails when the system stores no more (a full
// disk, the file-size limit).
WriteResult write_all(FileHandle& file, const void* data, std::size_t length);

// The same at byte `offset` of the file, without moving its position, so
// several threads may write one file at once, each its own part; for
// regular files.
WriteResult write_all_at(FileHandle& file, const void* data, std::size_t length,
                         std::uint64_t offset);

// Whether the file's system is known to store writes at offsets in any
// order, a write past the end leaving a hole that a later write fills, and
// where it keeps the file: Linux (by fstatfs): tmpfs in memory, ext2/3/4,
// XFS and btrfs on a disk. `not_known` where that is not known: FUSE
// (fusefat stores a write that begins past the end in the wrong place),
// FAT, network file systems, and Windows.
enum class AnyOrder { not_known, in_memory, on_disk };
AnyOrder takes_writes_in_any_order(const FileHandle& file);

// Makes the file `size` bytes long, cutting off what lies past that; for
// regular files. (fusefat refuses it.)
Result set_file_size(FileHandle& file, std::uint64_t size);

// True, with its size in bytes, when `file` is a regular file (not a
// pipe, a terminal or a device). Files the system makes up as they are
// read, such as those in /proc, may well give a size of 0.
bool regular_file_size(const FileHandle& file, std::uint64_t& size);

enum class Created {
    created,
    name_taken,  // a directory entry of that name exists, a dangling link included
    failed,      // for another reason, given by `error`
};
struct Creation {
    Created how;
    int error;
};

enum class Published {
    published,   // under its name, and the name is on stable storage
    name_taken,  // the name appeared meanwhile; the file is gone
    failed,      // the name could not be given (`error`); the file is gone
    not_flushed, // closing it or flushing its folder to stable storage
                 // failed (`error`): the name it was given is gone again
};
struct Publication {
    Published how;
    int error;
};

// Whether an output may take the place of an entry of its name: the
// self-test's report replaces the last one (a link, never its target);
// an encrypted or decrypted file never replaces anything.
enum class Replaces { nothing, existing };

// The folder an output is made in (platform/output_file.cpp).
struct OutputFolder {
    char name[4096] = {};    // the name's folder part, its last separator included
    Descriptor handle = -1;  // POSIX: the folder, open while the output is made
    bool readable = false;   // POSIX: it can be flushed (else only named in)
};

// What an output keeps while it is made.
struct OutputFileState {
    enum class Way { none, unnamed, hidden };
    Way way = Way::none;
    bool replaces = false;  // may take the place of an entry of its name
    OutputFolder folder;
    char leaf[4096] = {};   // the final name within the folder
    char hidden[64] = {};   // the hidden name within the folder
};

// A new file that takes its name only when it is published, whole, so
// that a run that fails, is killed by a signal it can catch, or crashes
// leaves nothing under the name. It is written without a name where the
// file system keeps such files (Linux: ext4, tmpfs, XFS, btrfs), else
// under a hidden name beside the final one (".quelm-PID-N"), which every
// ending signal removes (platform/ending.hpp). It is created with read and
// write permission for its owner only (less with a stricter umask;
// Windows: an access list for its owner alone).
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Discards a file that was not published.
    ~OutputFile();

    Creation create(const char* name, Replaces replaces = Replaces::nothing);
    FileHandle& file() { return file_; }

    // Flushes the data written so far to stable storage. The file stays open.
    Result sync();

    // Gives the file its name (never replacing an entry that appeared
    // meanwhile, unless it was made to replace), closes it and flushes the
    // folder. From here on the ending signals wait for the exit: the run
    // is as good as done.
    Publication publish();

    // Removes what was written and closes it; the name is left as it is.
    void discard();

private:
    FileHandle file_;
    OutputFileState state_;
};

// True when a directory entry of that name exists, a dangling link
// included: an output of that name could not be created.
bool name_is_taken(const char* name);

// Removes the hidden name of the file being made, as an ending signal
// would: for an exit that cannot go back to the file's owner (memory too
// short to go on).
void remove_unfinished_file();

// True when the file's permissions let its group or other users read it
// (ACLs aside). Windows: an ACL granting read to anyone but the owner,
// SYSTEM and Administrators.
bool others_may_read(const FileHandle& file);

}  // namespace platform
