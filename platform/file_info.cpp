/*
 * Sizes an already open file through its descriptor.
 */
#include "platform/file_info.hpp"

#include <sys/stat.h>

namespace platform {

bool regular_file_size(const FileHandle& file, std::uint64_t& size) {
    struct stat info;
    if (!file.is_open() || ::fstat(file.fd(), &info) != 0) return false;
    // Cast to unsigned, a negative size would become a huge one.
    if (!S_ISREG(info.st_mode) || info.st_size < 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

}  // namespace platform
