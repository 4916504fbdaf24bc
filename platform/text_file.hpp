// A text file written by name: opening creates it or empties an existing
// one, formatted writes are gathered in a buffer, and the file is closed
// on every way out.
#pragma once

#include <cstdio>

namespace platform {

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
