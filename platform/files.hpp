// Files: the thin layer over the operating system's file calls.
// Reads and writes are complete: a read fills the whole request unless the
// input ends, a write stores every byte or fails, and a call interrupted
// by a signal is retried. A call that fails leaves its reason for
// last_error().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// This system's own part: `Descriptor` (the system's handle of an open
// file, -1 when none) and the state an output file keeps while it is made.
#ifdef _WIN32
#include "platform/files_state_windows.hpp"
#else
#include "platform/files_state_posix.hpp"
#endif

namespace platform {

// Whether a command-line word that begins with "/" may be an absolute
// path. True where paths begin with "/" (POSIX); false where "/" only
// ever begins a switch (Windows, whose absolute paths begin with a drive
// letter or "\\").
extern const bool SLASH_STARTS_PATHS;

// Why the last call of this layer that failed on the calling thread
// failed: the system's error code, or 0 when the system gave no reason
// (a write that stored nothing and reported nothing). Read it before the
// thread's next call of this layer.
int last_error();

// The system's text for an error code of last_error(), one line without
// a line end ("No space left on device"); for 0, a text that says that
// the system gave no reason. Valid until the next call; call it from one
// thread at a time.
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
    // Closes; false if the system reported a failure (last_error()).
    bool close();
    // Flushes the data to stable storage, then closes; false if either failed.
    bool sync_and_close();

private:
    Descriptor fd_ = -1;
};

// Opens an existing file for binary reading. Fails for anything that is
// not readable data, such as a directory.
bool open_for_reading(FileHandle& file, const char* name);

// The process's standard input, or standard output, under a handle of its
// own: closing it leaves the stream itself open. Standard input that is a
// directory fails, as open_for_reading does. The bytes pass as they are,
// on every system (no line-end translation).
bool open_standard_input(FileHandle& file);
bool open_standard_output(FileHandle& file);

// True when standard output is a terminal (Windows: a console).
bool standard_output_is_terminal();

// True when both handles are open on one and the same regular file (a
// run whose output is appended to its own input would never end).
bool same_regular_file(const FileHandle& a, const FileHandle& b);

// Reads until `length` bytes are in or the input ends. Returns the number
// of bytes read (less than `length` only at the end), or -1 on a failure.
std::int64_t read_full(FileHandle& file, void* buffer, std::size_t length);

// The same at byte `offset` of the file, without moving its position, so
// several threads may read one file at once; for regular files.
std::int64_t read_full_at(FileHandle& file, void* buffer, std::size_t length,
                          std::uint64_t offset);

// Writes all `length` bytes; false on a failure or when the system stores
// no more (a full disk, the file-size limit). `stored`, when given, gets
// the number of bytes the system took before it stopped (all of them on
// success).
bool write_all(FileHandle& file, const void* data, std::size_t length,
               std::size_t* stored = nullptr);

// True, with its size in bytes, when `file` is a regular file (not a
// pipe, a terminal or a device). Files the system makes up as they are
// read, such as those in /proc, may well give a size of 0.
bool regular_file_size(const FileHandle& file, std::uint64_t& size);

enum class Created {
    created,
    name_taken,  // a directory entry of that name exists, a dangling link included
    failed,      // for another reason, given by last_error()
};

enum class Published {
    published,   // under its name, and the name is on stable storage
    name_taken,  // the name appeared meanwhile; the file is gone
    failed,      // the name could not be given (last_error()); the file is gone
    not_flushed, // under its name, but closing it or flushing its folder
                 // to stable storage failed (last_error())
};

// A new file that takes its name only when it is published, so that a
// run that is killed or crashes leaves nothing under the name. It is
// written without a name where the system allows it, else under a hidden
// name beside the final one; where the file system has no hard links it
// is written under its name. While a hidden or final name is in use,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove it before they end the
// process. It is created with read and write permission for its owner
// only (less with a stricter umask), and never replaces anything.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Discards a file that was not published.
    ~OutputFile();

    Created create(const char* name);
    FileHandle& file() { return file_; }

    // Flushes the data written so far to stable storage; false if that
    // failed (last_error()). The file stays open.
    bool sync();

    // Gives the file its name (never replacing an entry that appeared
    // meanwhile), closes it and flushes the folder.
    Published publish();

    // Removes what was written and closes it; the name is left as it is.
    void discard();

private:
    FileHandle file_;
    OutputFileState state_;
};

// Whether open_for_reading would succeed now, looked at without reading
// and without waiting: a missing name, a folder, a file without read
// permission give false, with the reason in last_error(). A pipe or a
// device is not opened here, and counts as openable.
bool can_open_for_reading(const char* name);

// True when a directory entry of that name exists, a dangling link
// included: an output of that name could not be created.
bool name_is_taken(const char* name);

// Removes the hidden name, or the name of a file written under its own,
// of the file being made, as an ending signal would: for an exit that
// cannot go back to the file's owner (memory too short to go on).
void remove_unfinished_file();

// True when the file's permissions let its group or other users read it
// (ACLs aside). Windows: an ACL granting read to anyone but the owner,
// SYSTEM and Administrators.
bool others_may_read(const FileHandle& file);

// A text file written by name. It is written under a new hidden name in
// the same folder, created exclusively (so no link is followed and no
// special file is opened), and takes its name when it is closed: an
// entry of that name is replaced, a link and never its target. Formatted
// writes are gathered in a buffer; the file is closed on every exit, and
// an ending signal (as for OutputFile) removes the hidden name.
class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    // False when the file cannot be made: a directory of that name, a
    // folder without write permission.
    bool open(const char* name);
    bool is_open() const { return stream_ != nullptr; }

    // printf-style; does nothing while the file is not open.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes out what is buffered, closes, and gives the file its name.
    // False when it could not take its name (the text is then removed) or
    // was not open; what a failed write left is kept.
    bool close();

private:
    std::FILE* stream_ = nullptr;
    char name_[4096] = {};
    char hidden_[4096 + 32] = {};
};

}  // namespace platform
