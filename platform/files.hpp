// Files by handle: the thin layer over the operating system's file calls.
// Reads and writes are complete: a read fills the whole request unless the
// input ends, a write stores every byte or fails, and a call interrupted
// by a signal is retried.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Owns one open descriptor and closes it on every way out.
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

}  // namespace platform
