// What the program asks about an open file beyond reading it.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace platform {

// True, with its size in bytes, when `file` is a regular file (not a
// pipe, a terminal or a device). Files the system makes up as they are
// read, such as those in /proc, may well give a size of 0.
bool regular_file_size(const FileHandle& file, std::uint64_t& size);

}  // namespace platform
