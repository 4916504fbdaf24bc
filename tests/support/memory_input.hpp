// An input in memory for the read-ahead source, read in order or at an
// offset, with one piece that cannot be read: every read that touches its
// bytes fails, as a bad sector would. It counts the reads of each kind.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filecrypt/piece.hpp"

namespace testing_support {

struct MemoryInput {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0;   // only the one reading thread moves it
    long bad_piece = -1;  // index of the piece that cannot be read, -1: none
    std::atomic<long> reads{0};     // in order
    std::atomic<long> reads_at{0};  // at an offset

    bool touches_bad_piece(std::size_t from, std::size_t length) const {
        if (bad_piece < 0) return false;
        std::size_t bad = static_cast<std::size_t>(bad_piece) * filecrypt::PIECE_SIZE;
        return from < bad + filecrypt::PIECE_SIZE && bad < from + length;
    }
};

// filecrypt::ReadPiece over a MemoryInput.
inline std::int64_t read_memory(void* context, std::uint8_t* buffer, std::size_t length) {
    auto& input = *static_cast<MemoryInput*>(context);
    ++input.reads;
    if (input.touches_bad_piece(input.at, length)) return -1;
    std::size_t n = std::min(length, input.data->size() - input.at);
    if (n != 0) std::memcpy(buffer, input.data->data() + input.at, n);
    input.at += n;
    return static_cast<std::int64_t>(n);
}

// filecrypt::ReadAt over a MemoryInput.
inline std::int64_t read_memory_at(void* context, std::uint8_t* buffer, std::size_t length,
                                   std::uint64_t offset) {
    auto& input = *static_cast<MemoryInput*>(context);
    ++input.reads_at;
    if (input.touches_bad_piece(offset, length)) return -1;
    std::size_t size = input.data->size();
    std::size_t from = offset < size ? static_cast<std::size_t>(offset) : size;
    std::size_t n = std::min(length, size - from);
    if (n != 0) std::memcpy(buffer, input.data->data() + from, n);
    return static_cast<std::int64_t>(n);
}

}  // namespace testing_support
