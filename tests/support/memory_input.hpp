// An input in memory for the read-ahead source, read in order or at an
// offset, with one piece that cannot be read: every read that touches its
// bytes fails, as a bad sector would. It counts the reads of each kind.
// It may also grow, as a file that another process appends to: the
// first read at an offset that begins past its end waits until a read has
// met the end, then finds the rest of `data` there.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "filecrypt/piece.hpp"

namespace testing_support {

struct MemoryInput {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0;   // only the one reading thread moves it
    long bad_piece = -1;  // index of the piece that cannot be read, -1: none
    std::atomic<long> reads{0};     // in order
    std::atomic<long> reads_at{0};  // at an offset
    // Of an input that grows: the size it has until then (SIZE_MAX: all
    // of `data`, from the start).
    std::atomic<std::size_t> visible{SIZE_MAX};
    std::atomic<bool> met_end{false};

    std::size_t size() const { return std::min(visible.load(), data->size()); }

    // Before a read at `offset`: the growth, when it is due.
    void grow_if_due(std::uint64_t offset) {
        if (visible.load() == SIZE_MAX || offset <= visible.load()) return;
        for (int waited = 0; !met_end.load() && waited < 5000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        visible.store(SIZE_MAX);
    }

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
    std::size_t n = std::min(length, input.size() - std::min(input.at, input.size()));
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
    input.grow_if_due(offset);
    std::size_t size = input.size();
    std::size_t from = offset < size ? static_cast<std::size_t>(offset) : size;
    std::size_t n = std::min(length, size - from);
    if (n != 0) std::memcpy(buffer, input.data->data() + from, n);
    if (n < length) input.met_end.store(true);
    return static_cast<std::int64_t>(n);
}

}  // namespace testing_support
