// Reading ahead on worker threads hands out the very pieces that reading
// one piece at a time does: the same lengths, the same bytes, a failed
// read in the same place, and never more than a fixed amount read ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"
#include "filecrypt/read_ahead.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using filecrypt::Direction;
using filecrypt::PIECE_SIZE;

const std::uint8_t KEY[8] = {9, 8, 7, 6, 5, 4, 3, 2};

// An input in memory that can fail at the read of a chosen piece.
struct MemoryInput {
    const Bytes* data;
    std::size_t at = 0;
    long fail_at_read = -1;  // index of the read that fails, -1: none
    std::atomic<long> reads{0};
};

std::int64_t read_memory(void* context, std::uint8_t* buffer, std::size_t length) {
    auto& input = *static_cast<MemoryInput*>(context);
    long index = input.reads++;
    if (index == input.fail_at_read) return -1;
    std::size_t n = std::min(length, input.data->size() - input.at);
    if (n != 0) std::memcpy(buffer, input.data->data() + input.at, n);
    input.at += n;
    return static_cast<std::int64_t>(n);
}

struct Outcome {
    std::vector<std::int64_t> lengths;  // of every piece handed out
    Bytes bytes;                        // the pieces, joined
    bool operator==(const Outcome& o) const { return lengths == o.lengths && bytes == o.bytes; }
};

// Runs a source to its end as the file loop does. workers 0: one at a time.
Outcome run_source(Direction direction, const Bytes& data, unsigned workers,
                   long fail_at_read = -1) {
    MemoryInput input{&data};
    input.fail_at_read = fail_at_read;
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    Bytes buffer(PIECE_SIZE);
    filecrypt::PieceSource source(direction, stream, buffer.data(), read_memory, &input);
    if (workers > 0) {
        EXPECT_TRUE(source.read_ahead(workers));
    }
    Outcome outcome;
    for (;;) {
        filecrypt::Piece piece = source.next();
        outcome.lengths.push_back(piece.length);
        if (piece.length < 0) break;
        outcome.bytes.insert(outcome.bytes.end(), piece.data, piece.data + piece.length);
        if (piece.length != static_cast<std::int64_t>(PIECE_SIZE)) break;
    }
    return outcome;
}

Bytes whole_stream(Direction direction, Bytes data) {
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    if (direction == Direction::encrypt) {
        cipher::encrypt_piece(stream, data.data(), data.size());
    } else {
        cipher::decrypt_piece(stream, data.data(), data.size());
    }
    return data;
}

Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
    return bytes;
}

struct Case {
    Direction direction;
    unsigned workers;
};

class ReadAhead : public ::testing::TestWithParam<Case> {};

TEST_P(ReadAhead, SamePiecesAsOneAtATime) {
    const Case c = GetParam();
    // Around a piece, around the batches the workers move (a few pieces),
    // and a tail shorter than a block.
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, PIECE_SIZE - 1, PIECE_SIZE, PIECE_SIZE + 1,
                          3 * PIECE_SIZE, 4 * PIECE_SIZE, 4 * PIECE_SIZE + 8, 5 * PIECE_SIZE - 3,
                          8 * PIECE_SIZE, 37 * PIECE_SIZE + 11}) {
        SCOPED_TRACE(n);
        Bytes data = random_bytes(n, static_cast<unsigned>(n));
        Outcome plain_way = run_source(c.direction, data, 0);
        EXPECT_EQ(plain_way.bytes, whole_stream(c.direction, data));
        EXPECT_EQ(run_source(c.direction, data, c.workers), plain_way);
    }
}

TEST_P(ReadAhead, FailedReadComesInItsPlace) {
    const Case c = GetParam();
    Bytes data = random_bytes(20 * PIECE_SIZE, 3);
    for (long fail : {0L, 1L, 3L, 4L, 5L, 8L, 13L}) {
        SCOPED_TRACE(fail);
        Outcome plain_way = run_source(c.direction, data, 0, fail);
        ASSERT_EQ(plain_way.lengths.size(), static_cast<std::size_t>(fail) + 1);
        EXPECT_EQ(plain_way.lengths.back(), -1);
        EXPECT_EQ(run_source(c.direction, data, c.workers, fail), plain_way);
    }
}

// A loop that stops early (a failed write) leaves the workers neither
// hanging nor reading on without bound.
TEST_P(ReadAhead, StopsEarlyHavingReadABoundedAmount) {
    const Case c = GetParam();
    Bytes data(64 * 1024 * 1024 / 16);  // far more than is ever read ahead
    MemoryInput input{&data};
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    Bytes buffer(PIECE_SIZE);
    {
        filecrypt::PieceSource source(c.direction, stream, buffer.data(), read_memory, &input);
        ASSERT_TRUE(source.read_ahead(c.workers));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(source.next().length, static_cast<std::int64_t>(PIECE_SIZE));
        }
    }
    EXPECT_LE(static_cast<std::size_t>(input.reads.load()) * PIECE_SIZE, std::size_t{1} << 20);
}

INSTANTIATE_TEST_SUITE_P(Workers, ReadAhead,
                         ::testing::Values(Case{Direction::encrypt, 1}, Case{Direction::decrypt, 1},
                                           Case{Direction::decrypt, 3}, Case{Direction::decrypt, 8}),
                         [](const auto& param) {
                             return std::string(param.param.direction == Direction::encrypt
                                                    ? "encrypt"
                                                    : "decrypt") +
                                    std::to_string(param.param.workers);
                         });

TEST(ReadAheadStart, OnlyBeforeTheFirstPiece) {
    Bytes data = random_bytes(3 * PIECE_SIZE, 1);
    MemoryInput input{&data};
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    Bytes buffer(PIECE_SIZE);
    filecrypt::PieceSource source(Direction::decrypt, stream, buffer.data(), read_memory, &input);
    source.next();
    EXPECT_FALSE(source.read_ahead(2)) << "decryption ahead starts at the stream's beginning";
    EXPECT_EQ(source.next().length, static_cast<std::int64_t>(PIECE_SIZE));
}

}  // namespace
