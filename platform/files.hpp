// Files: the thin layer over the operating system's file calls.
// Reads and writes are complete: a read fills the whole request unless the
// input ends, a write stores every byte or fails, and a call interrupted
// by a signal is retried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Owns one open descriptor and closes it on every exit.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void adopt(int fd);
    // Closes without looking at the result.
    void close_quietly();
    // Flushes the data to stable storage, then closes; false if either failed.
    bool sync_and_close();

private:
    int fd_ = -1;
};

// Opens an existing file for binary reading. Fails for anything that is
// not readable data, such as a directory.
bool open_for_reading(FileHandle& file, const char* name);

// Creates a new file for binary writing, owner read and write only; fails
// when the name exists already, whatever it names.
bool create_exclusive(FileHandle& file, const char* name);

// Reads until `length` bytes are in or the input ends. Returns the number
// of bytes read (less than `length` only at the end), or -1 on a failure.
std::int64_t read_full(FileHandle& file, void* buffer, std::size_t length);

// Writes all `length` bytes; false on a failure or when the system stores
// no more (a full disk, the file-size limit).
bool write_all(FileHandle& file, const void* data, std::size_t length);

// True, with its size in bytes, when `file` is a regular file (not a
// pipe, a terminal or a device). Files the system makes up as they are
// read, such as those in /proc, may well give a size of 0.
bool regular_file_size(const FileHandle& file, std::uint64_t& size);

// A text file written by name: opening creates it or empties an existing
// one, formatted writes are gathered in a buffer, and the file is closed
// on every exit.
class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    // Creates or empties the file. False when it cannot be opened for
    // writing (a directory of that name, a folder without write permission).
    bool open(const char* name);
    bool is_open() const { return stream_ != nullptr; }

    // printf-style; does nothing while the file is not open.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes out what is buffered and closes; false if a write or the
    // close failed, or if the file was not open.
    bool close();

private:
    std::FILE* stream_ = nullptr;
    bool failed_ = false;
};

}  // namespace platform
