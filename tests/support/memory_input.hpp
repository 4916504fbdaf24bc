// An input in memory for the read-ahead source, read in order or at an
// offset, with one piece that cannot be read: a read that reaches its
// bytes fails there, having read what lies before them, as a bad sector
// does. It counts the reads of each kind.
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
#include "filecrypt/read_ahead.hpp"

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

    // Reads up to `length` bytes at `from`. A read that reaches the bad
    // piece, or ends just before it (the empty read after the last whole
    // piece), fails there.
    filecrypt::ReadBytes read(std::uint8_t* buffer, std::size_t length, std::size_t from) {
        const std::size_t size = this->size();
        std::size_t n = from < size ? std::min(length, size - from) : 0;
        bool failed = false;
        if (bad_piece >= 0) {
            const std::size_t bad = static_cast<std::size_t>(bad_piece) * filecrypt::PIECE_SIZE;
            if (bad + filecrypt::PIECE_SIZE > from && bad <= from + n && bad < from + length) {
                n = bad > from ? bad - from : 0;
                failed = true;
            }
        }
        if (n != 0) std::memcpy(buffer, data->data() + from, n);
        return filecrypt::ReadBytes{n, failed};
    }
};

// filecrypt::ReadPiece over a MemoryInput.
inline filecrypt::ReadBytes read_memory(void* context, std::uint8_t* buffer, std::size_t length) {
    auto& input = *static_cast<MemoryInput*>(context);
    ++input.reads;
    filecrypt::ReadBytes got = input.read(buffer, length, input.at);
    input.at += got.length;
    return got;
}

// filecrypt::ReadAt over a MemoryInput.
inline filecrypt::ReadBytes read_memory_at(void* context, std::uint8_t* buffer,
                                           std::size_t length, std::uint64_t offset) {
    auto& input = *static_cast<MemoryInput*>(context);
    ++input.reads_at;
    input.grow_if_due(offset);
    filecrypt::ReadBytes got = input.read(buffer, length, static_cast<std::size_t>(offset));
    if (!got.failed && got.length < length) input.met_end.store(true);
    return got;
}

}  // namespace testing_support
