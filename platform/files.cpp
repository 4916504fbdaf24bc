// The files layer the same on every system: the handle, whole reads and
// writes over each system's single calls, and the one rule for what is
// the same file.
#include "platform/files.hpp"

#include "base/messages.hpp"
#include "platform/system.hpp"

namespace platform {

// Builds whole reads and writes out of read_once and write_once, and decides whether two files are
// one from the identities the system side supplies. Positioned and plain transfers share one loop
// each: an offset of -1 stands for the descriptor's own position. A FileHandle holds its
// descriptor until some close sets fd_ to -1, after which a further quiet close does nothing.
const char* error_text(int code) {
    return code == 0 ? base::msg::NO_REASON : system_error_text(code);
}

FileHandle::~FileHandle() { close_quietly(); }

// Closes what the handle held before, so one handle can serve several files in turn. `fd` must not
// be the descriptor already held: it would be closed and then kept.
void FileHandle::adopt(Descriptor fd) {
    close_quietly();
    fd_ = fd;
}

void FileHandle::close_quietly() {
    if (fd_ >= 0) close_descriptor(fd_);
    fd_ = -1;
}

Result FileHandle::close() {
    if (fd_ < 0) return Result{false, CODES.bad_handle};
    Descriptor fd = fd_;
    // Cleared before the call, so that even after a failed close the destructor does not close the
    // same number again.
    fd_ = -1;
    return close_descriptor(fd);
}

ReadResult read_descriptor(Descriptor fd, void* buffer, std::size_t length, std::int64_t offset) {
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        // Asked for 10 bytes at offset 100 and given 4, the loop next asks for 6 at 104.
        const std::int64_t from = offset < 0 ? -1 : offset + static_cast<std::int64_t>(got);
        Moved n = read_once(fd, at + got, length - got, from);
        if (!n.ok) return ReadResult{-1, n.error, got};
        if (n.count == 0) break;
        got += n.count;
    }
    return ReadResult{static_cast<std::int64_t>(got), 0, 0};
}

WriteResult write_descriptor(Descriptor fd, const void* data, std::size_t length,
                             std::int64_t offset) {
    const auto* at = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const std::int64_t from = offset < 0 ? -1 : offset + static_cast<std::int64_t>(done);
        Moved n = write_once(fd, at + done, length - done, from);
        // Counted before the failure is looked at, since a failed call may still report bytes
        // stored.
        done += n.count;
        if (!n.ok) return WriteResult{false, done, n.error};
        // Trying again after a call that stores nothing could loop for ever.
        if (n.count == 0) return WriteResult{false, done, 0};
    }
    return WriteResult{true, done, 0};
}

ReadResult read_full(FileHandle& file, void* buffer, std::size_t length) {
    return read_descriptor(file.fd(), buffer, length, -1);
}

ReadResult read_full_at(FileHandle& file, void* buffer, std::size_t length, std::uint64_t offset) {
    return read_descriptor(file.fd(), buffer, length, static_cast<std::int64_t>(offset));
}

WriteResult write_all(FileHandle& file, const void* data, std::size_t length) {
    return write_descriptor(file.fd(), data, length, -1);
}

WriteResult write_all_at(FileHandle& file, const void* data, std::size_t length,
                         std::uint64_t offset) {
    return write_descriptor(file.fd(), data, length, static_cast<std::int64_t>(offset));
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    // Two unknown identities are not the same file either.
    if (!a.known || !b.known || a.number[0] != b.number[0] || a.number[1] != b.number[1]) {
        return false;
    }
    if (a.volume_known && b.volume_known) return a.volume == b.volume;
    return a.size == b.size;
}

bool same_regular_file(const FileHandle& a, const FileHandle& b) {
    if (!a.is_open() || !b.is_open()) return false;
    const FileIdentity first = identity_of_handle(a.fd());
    const FileIdentity second = identity_of_handle(b.fd());
    return first.regular && second.regular && same_file(first, second);
}

bool regular_file_size(const FileHandle& file, std::uint64_t& size) {
    // A closed handle gives an unknown identity, and `size` is then left untouched.
    const FileIdentity identity = file.is_open() ? identity_of_handle(file.fd()) : FileIdentity{};
    if (!identity.known || !identity.regular) return false;
    size = identity.size;
    return true;
}

bool entry_is_file(const OutputFolder& folder, const char* leaf, Descriptor fd) {
    return same_file(identity_of_entry(folder, leaf), identity_of_handle(fd));
}

}  // namespace platform
