// Files. A read fills the whole request unless the input ends, a write
// stores every byte or fails, a call that a signal interrupts is retried,
// and a call that fails gives the system's reason with its result.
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

// Whether a word that begins with "/" may be an absolute path (POSIX);
// on Windows "/" only begins a switch.
extern const bool SLASH_STARTS_PATHS;
// How a text file's lines end: "\n", or "\r\n" on Windows.
extern const char TEXT_LINE_END[];

// Done, or failed for the system's reason `error` (its code; 0 when it
// gave none, as for a write that stored nothing and said nothing).
struct Result {
    bool ok = true;
    int error = 0;
    explicit operator bool() const { return ok; }
};

// The system's text for an error code as one line ("No space left on
// device"); for 0, that the system gave no reason. Valid until the next
// call, from one thread at a time.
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
    void close_quietly();  // the result not looked at
    Result close();

private:
    Descriptor fd_ = -1;
};

// Opens an existing file for binary reading; fails for what is not
// readable data, such as a directory.
Result open_for_reading(FileHandle& file, const char* name);

// Whether `name` is a pipe with a name (a FIFO), which is opened only when
// it is about to be read: opening it waits for a writer, or lets one go.
bool names_a_pipe(const char* name);

// The standard stream under a handle of its own, which closes alone; the
// bytes pass as they are. A directory as input fails, as
// open_for_reading does, and so does a stream closed at start, as a closed
// descriptor does (EBADF; Windows: ERROR_INVALID_HANDLE).
Result open_standard_input(FileHandle& file);
Result open_standard_output(FileHandle& file);

// Asks that a pipe holding fewer than `bytes` hold that many; best effort
// (only Linux lets a reader or writer change it).
void widen_pipe(FileHandle& file, std::size_t bytes);

// Terminals (Windows: consoles).
bool standard_output_is_terminal();
bool is_terminal(const FileHandle& file);

// Which file a name, an open file or standard input reaches, so that two
// ways to the same bytes (two names, a link, /dev/stdin, a redirection)
// are told from two files: its volume (st_dev; Windows: the volume's
// serial number), its number there (st_ino; the file's id of up to 128
// bits) and its size. Not known for a name that leads nowhere, a stream
// closed at start, or on Windows for anything but a file on a disk.
struct FileIdentity {
    bool known = false;
    bool regular = false;  // not a folder, device or pipe
    // wine gives no volume (serial number 0) for a handle it hands over at
    // start-up (a redirection).
    bool volume_known = false;
    std::uint64_t volume = 0;
    std::uint64_t number[2] = {};
    std::uint64_t size = 0;
};
FileIdentity identity_of_name(const char* name);  // links followed
FileIdentity identity_of_standard_input();

// Both known and the same number on the same volume; where a volume is not
// known, the number and the size must do.
bool same_file(const FileIdentity& a, const FileIdentity& b);
// Both open on one regular file (an output appended to its own input
// would never end).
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

// Reads until `length` bytes are in or the input ends; _at: at byte
// `offset` of a regular file, its position left alone, so that several
// threads may read one file at once.
ReadResult read_full(FileHandle& file, void* buffer, std::size_t length);
ReadResult read_full_at(FileHandle& file, void* buffer, std::size_t length, std::uint64_t offset);

// A write: whether every byte was stored, how many the system took before
// it stopped (all of them when whole), and the reason when not.
struct WriteResult {
    bool ok;
    std::size_t stored;
    int error;
};

// Writes all `length` bytes, or fails where the system stores no more (a
// full disk, the file-size limit); _at: as read_full_at, each thread
// writing its own part.
WriteResult write_all(FileHandle& file, const void* data, std::size_t length);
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

// Cuts a regular file to `size` bytes, or makes it that long (fusefat
// refuses it).
Result set_file_size(FileHandle& file, std::uint64_t size);

// True, with its size, for a regular file; those the system makes up as
// they are read (/proc) may give 0.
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

// What an output keeps while it is made (output_file.cpp).
struct OutputFolder {
    char name[4096] = {};    // the name's folder part, its last separator included
    Descriptor handle = -1;  // POSIX: the folder, open while the output is made
    bool readable = false;   // POSIX: it can be flushed (else only named in)
};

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
// leaves nothing under the name: written without a name where the file
// system keeps such files, else under a hidden name beside the final one
// (".quelm-PID-N"), which every ending signal removes. Readable and
// writable by its owner alone (Windows: an access list for the owner).
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // discards a file that was not published

    Creation create(const char* name, Replaces replaces = Replaces::nothing);
    FileHandle& file() { return file_; }
    // Flushes the data so far to stable storage; the file stays open.
    Result sync();
    // Gives the file its name (never replacing an entry that appeared
    // meanwhile, unless made to replace), closes it and flushes the folder.
    // From here on the ending signals wait for the exit: the run is done.
    Publication publish();
    // Removes what was written and closes it; the name is left alone.
    void discard();

private:
    FileHandle file_;
    OutputFileState state_;
};

// Whether an entry of that name exists, a dangling link included.
bool name_is_taken(const char* name);

// Removes the hidden name of the file being made, as an ending signal
// would: for an exit that cannot go back to its owner (out of memory).
void remove_unfinished_file();

// Whether the file's group or other users may read it (ACLs aside;
// Windows: anyone but the owner, SYSTEM and Administrators).
bool others_may_read(const FileHandle& file);

}  // namespace platform
