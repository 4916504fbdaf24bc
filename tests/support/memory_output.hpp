// An output in memory for a read-ahead source that writes: bytes stored at
// their offsets by several threads at once, each its own part, up to a
// limit past which nothing is stored, as the file-size limit does: a write
// that crosses it stores what fits and fails, one at or past it stores
// nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/files.hpp"

namespace testing_support {

// The reason a write past the limit gives.
inline constexpr int PAST_THE_LIMIT = 27;

struct MemoryOutput {
    explicit MemoryOutput(std::size_t room) : bytes(room) {}
    std::vector<std::uint8_t> bytes;          // room for all the caller writes
    std::uint64_t limit = UINT64_MAX;
    std::atomic<std::uint64_t> end{0};        // one past the last byte stored
};

// filecrypt::WriteAt over a MemoryOutput.
inline platform::WriteResult write_memory_at(void* context, const std::uint8_t* data,
                                             std::size_t length, std::uint64_t offset) {
    auto& out = *static_cast<MemoryOutput*>(context);
    const std::uint64_t room = offset >= out.limit ? 0 : out.limit - offset;
    const std::size_t stored = room < length ? static_cast<std::size_t>(room) : length;
    if (stored != 0) std::memcpy(out.bytes.data() + offset, data, stored);
    std::uint64_t end = offset + stored;
    for (std::uint64_t seen = out.end.load(); seen < end && !out.end.compare_exchange_weak(seen, end);) {
    }
    if (stored != length) return platform::WriteResult{false, stored, PAST_THE_LIMIT};
    return platform::WriteResult{true, stored, 0};
}

}  // namespace testing_support
