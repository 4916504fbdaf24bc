// Reading ahead on worker threads hands out the very pieces that reading
// one piece at a time does: the same lengths, the same bytes, a failed
// read in the same place, and never more than a fixed amount read ahead;
// both with workers that read in turn, in order, and with workers that
// read at offsets, and taken one at a time or as many as lie side by
// side. A source that also writes puts the very bytes the loop would have
// written at their places, and a failed write ends the pieces where it
// failed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"
#include "filecrypt/read_ahead.hpp"
#include "support/memory_input.hpp"
#include "support/memory_output.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using filecrypt::Direction;
using filecrypt::PIECE_SIZE;

const std::uint8_t KEY[8] = {9, 8, 7, 6, 5, 4, 3, 2};

using testing_support::MemoryInput;
using testing_support::read_memory;
using testing_support::read_memory_at;
using testing_support::MemoryOutput;
using testing_support::write_memory_at;

struct Outcome {
    std::vector<std::int64_t> lengths;  // of every piece handed out
    Bytes bytes;                        // the pieces, joined
    std::vector<std::size_t> runs;      // pieces in each call (next_pieces())
    bool operator==(const Outcome& o) const { return lengths == o.lengths && bytes == o.bytes; }
};

// How the loop takes the pieces: one a call (next()), or as many as lie
// side by side (next_pieces()), split here into pieces again.
enum class Taking { pieces, runs };

// How the source reads ahead: not at all, with workers that read in
// turn, in order, or with workers that read at offsets.
enum class Reading { one_at_a_time, in_order, at_offsets };

// Runs a source to its end as the file loop does.
// `size`: what the source is told of the input's size (of an input that
// grew since, less than it holds); by default its size.
// `grows_from`: the input holds that many bytes until it grows to all of
// `data` (MemoryInput).
Outcome run_source(Direction direction, const Bytes& data, Reading reading, unsigned workers,
                   long bad_piece = -1, Taking taking = Taking::pieces,
                   std::size_t size = SIZE_MAX, std::size_t grows_from = SIZE_MAX) {
    MemoryInput input{&data};
    input.bad_piece = bad_piece;
    input.visible = grows_from;
    if (grows_from != SIZE_MAX && size == SIZE_MAX) size = grows_from;
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    Bytes buffer(PIECE_SIZE);
    filecrypt::WorkerStates states;
    filecrypt::PieceSource source(direction, stream, buffer.data(), read_memory,
                                  reading == Reading::at_offsets ? read_memory_at : nullptr,
                                  &input);
    if (reading != Reading::one_at_a_time) {
        EXPECT_TRUE(source.read_ahead(workers, states, size == SIZE_MAX ? data.size() : size));
    }
    Outcome outcome;
    const auto whole = static_cast<std::int64_t>(PIECE_SIZE);
    for (bool more = true; more;) {
        filecrypt::Pieces run{nullptr, 0, 1};
        if (taking == Taking::runs) {
            run = source.next_pieces();
        } else {
            filecrypt::Piece piece = source.next();
            run = filecrypt::Pieces{piece.data, piece.length, 1};
        }
        outcome.runs.push_back(run.count);
        if (run.length < 0) {
            EXPECT_EQ(run.count, 1u) << "a failed piece comes alone";
            outcome.lengths.push_back(run.length);
            break;
        }
        outcome.bytes.insert(outcome.bytes.end(), run.data, run.data + run.length);
        for (std::size_t i = 0; i < run.count; ++i) {
            std::int64_t length =
                i + 1 < run.count ? whole : run.length - whole * static_cast<std::int64_t>(i);
            outcome.lengths.push_back(length);
            if (length != whole) more = false;
        }
        if (!more) {
            EXPECT_NE(run.length, whole * static_cast<std::int64_t>(run.count));
        }
    }
    if (reading == Reading::at_offsets) {
        EXPECT_EQ(input.reads.load(), 0) << "reading at offsets reads nothing in order";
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
    Reading reading;
    unsigned workers;
};

std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    return std::string(param.param.direction == Direction::encrypt ? "encrypt" : "decrypt") +
           (param.param.reading == Reading::at_offsets ? "_at_offsets" : "_in_order") +
           std::to_string(param.param.workers);
}

class ReadAhead : public ::testing::TestWithParam<Case> {};

TEST_P(ReadAhead, SamePiecesAsOneAtATime) {
    const Case c = GetParam();
    // Around a piece, around the batches the workers move, and a tail
    // shorter than a block.
    const std::size_t batch = filecrypt::BATCH_PIECES * PIECE_SIZE;
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, PIECE_SIZE - 1, PIECE_SIZE, PIECE_SIZE + 1,
                          3 * PIECE_SIZE, 4 * PIECE_SIZE, 4 * PIECE_SIZE + 8, 5 * PIECE_SIZE - 3,
                          batch - PIECE_SIZE, batch, batch + 8,
                          batch + PIECE_SIZE - 3, 2 * batch, 2 * batch + 5 * PIECE_SIZE + 11,
                          37 * PIECE_SIZE + 11}) {
        SCOPED_TRACE(n);
        Bytes data = random_bytes(n, static_cast<unsigned>(n));
        Outcome plain_way = run_source(c.direction, data, Reading::one_at_a_time, 0);
        EXPECT_EQ(plain_way.bytes, whole_stream(c.direction, data));
        EXPECT_EQ(run_source(c.direction, data, c.reading, c.workers), plain_way);
        EXPECT_EQ(run_source(c.direction, data, c.reading, c.workers, -1, Taking::runs), plain_way);
        EXPECT_EQ(run_source(c.direction, data, Reading::one_at_a_time, 0, -1, Taking::runs),
                  plain_way);
    }
}

// The size the source is told only sets how many workers start and how
// much memory is taken: an input that grew after it was measured (down
// to nothing) is still read to its end.
TEST_P(ReadAhead, AnInputThatGrewIsReadToItsEnd) {
    const Case c = GetParam();
    const std::size_t batch = filecrypt::BATCH_PIECES * PIECE_SIZE;
    Bytes data = random_bytes(3 * batch + 5 * PIECE_SIZE + 3, 11);
    Outcome plain_way = run_source(c.direction, data, Reading::one_at_a_time, 0);
    for (std::size_t told : {std::size_t{0}, PIECE_SIZE, batch, 2 * batch + 1}) {
        SCOPED_TRACE(told);
        EXPECT_EQ(run_source(c.direction, data, c.reading, c.workers, -1, Taking::pieces, told),
                  plain_way);
        EXPECT_EQ(run_source(c.direction, data, c.reading, c.workers, -1, Taking::runs, told),
                  plain_way);
    }
}

// An input that grows just after a read met its end (a file still being
// copied): the end met is the end, however far the threads had read
// ahead.
TEST_P(ReadAhead, AnInputThatGrowsAfterItsEndEndsThere) {
    const Case c = GetParam();
    const std::size_t batch = filecrypt::BATCH_PIECES * PIECE_SIZE;
    Bytes data = random_bytes(6 * batch, 12);
    for (std::size_t end : {std::size_t{5}, batch + 3, 3 * batch + 5 * PIECE_SIZE + 3}) {
        SCOPED_TRACE(end);
        Outcome plain_way = run_source(c.direction, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end)),
                                       Reading::one_at_a_time, 0);
        for (Taking taking : {Taking::pieces, Taking::runs}) {
            EXPECT_EQ(run_source(c.direction, data, c.reading, c.workers, -1, taking, SIZE_MAX, end),
                      plain_way);
        }
    }
}

// Taken side by side, the pieces come a batch at a time, read at an offset
// or in order; the last run ends with the short or empty piece.
TEST_P(ReadAhead, RunsAreWholeBatches) {
    const Case c = GetParam();
    const std::size_t batch_pieces = filecrypt::BATCH_PIECES;
    Bytes data = random_bytes(3 * batch_pieces * PIECE_SIZE + 2 * PIECE_SIZE + 7, 5);
    Outcome runs = run_source(c.direction, data, c.reading, c.workers, -1, Taking::runs);
    EXPECT_EQ(runs.runs, (std::vector<std::size_t>{batch_pieces, batch_pieces, batch_pieces, 3}));
}

TEST_P(ReadAhead, FailedReadComesInItsPlace) {
    const Case c = GetParam();
    const long batch = static_cast<long>(filecrypt::BATCH_PIECES);
    Bytes data = random_bytes(static_cast<std::size_t>(2 * batch + 5) * PIECE_SIZE, 3);
    // At the start, in and at the edges of a batch, and the empty read
    // after the last piece.
    for (long fail : {0L, 1L, 3L, 4L, 5L, batch - 1, batch, batch + 1, 2 * batch - 1, 2 * batch,
                      2 * batch + 5}) {
        SCOPED_TRACE(fail);
        Outcome plain_way = run_source(c.direction, data, Reading::one_at_a_time, 0, fail);
        ASSERT_EQ(plain_way.lengths.size(), static_cast<std::size_t>(fail) + 1);
        EXPECT_EQ(plain_way.lengths.back(), -1);
        EXPECT_EQ(run_source(c.direction, data, c.reading, c.workers, fail), plain_way);
        EXPECT_EQ(run_source(c.direction, data, c.reading, c.workers, fail, Taking::runs), plain_way);
    }
}

// A loop that stops early (a failed write) leaves the workers neither
// hanging nor reading on without bound.
TEST_P(ReadAhead, StopsEarlyHavingReadABoundedAmount) {
    const Case c = GetParam();
    Bytes data(16 << 20);  // far more than is ever read ahead
    MemoryInput input{&data};
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    Bytes buffer(PIECE_SIZE);
    filecrypt::WorkerStates states;
    {
        filecrypt::PieceSource source(c.direction, stream, buffer.data(), read_memory,
                                      c.reading == Reading::at_offsets ? read_memory_at : nullptr,
                                      &input);
        ASSERT_TRUE(source.read_ahead(c.workers, states, data.size()));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(source.next().length, static_cast<std::int64_t>(PIECE_SIZE));
        }
    }
    // A read takes a batch of pieces at once; every batch in the ring may
    // be full, and one more read under way for each thread.
    std::size_t pieces =
        static_cast<std::size_t>(input.reads.load() + input.reads_at.load()) * filecrypt::BATCH_PIECES;
    EXPECT_LE(pieces, (filecrypt::MAX_WORKERS + 3 + 1) * filecrypt::BATCH_PIECES);
}

INSTANTIATE_TEST_SUITE_P(
    Workers, ReadAhead,
    ::testing::Values(Case{Direction::encrypt, Reading::in_order, 1},
                      Case{Direction::encrypt, Reading::at_offsets, 1},
                      Case{Direction::decrypt, Reading::in_order, 1},
                      Case{Direction::decrypt, Reading::in_order, 3},
                      Case{Direction::decrypt, Reading::in_order, 8},
                      Case{Direction::decrypt, Reading::at_offsets, 1},
                      Case{Direction::decrypt, Reading::at_offsets, 2},
                      Case{Direction::decrypt, Reading::at_offsets, 8}),
    case_name);

// A source that writes its batches: what the loop sees of it, as the
// file loop takes it (as many pieces as lie side by side, until the first
// that is not whole or a failed write), and what lies in the output.
struct Written {
    Outcome pieces;            // lengths and bytes of the runs handed out
    std::uint64_t counted = 0;  // the bytes the runs say were stored, in order
    bool write_failed = false;
    int error = 0;
    Bytes output;              // the output's bytes up to the last one stored
};

Written run_writing_source(const Case& c, const Bytes& data, long bad_piece = -1,
                           std::uint64_t limit = UINT64_MAX, std::size_t grows_from = SIZE_MAX) {
    MemoryInput input{&data};
    input.bad_piece = bad_piece;
    input.visible = grows_from;
    MemoryOutput output(data.size());
    output.limit = limit;
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    Bytes buffer(PIECE_SIZE);
    filecrypt::WorkerStates states;
    Written w;
    {
        filecrypt::PieceSource source(c.direction, stream, buffer.data(), read_memory,
                                      c.reading == Reading::at_offsets ? read_memory_at : nullptr,
                                      &input);
        EXPECT_TRUE(source.read_ahead(c.workers, states, std::min(data.size(), grows_from),
                                      write_memory_at, &output));
        const auto whole = static_cast<std::int64_t>(PIECE_SIZE);
        for (;;) {
            filecrypt::Pieces run = source.next_pieces();
            w.pieces.runs.push_back(run.count);
            if (run.length < 0) {
                w.pieces.lengths.push_back(run.length);
                break;
            }
            EXPECT_TRUE(run.written) << "a source that writes hands out written pieces";
            w.pieces.bytes.insert(w.pieces.bytes.end(), run.data, run.data + run.length);
            for (std::size_t i = 0; i < run.count; ++i) {
                w.pieces.lengths.push_back(i + 1 < run.count
                                               ? whole
                                               : run.length - whole * static_cast<std::int64_t>(i));
            }
            w.counted += run.wrote.stored;
            if (!run.wrote.ok) {
                w.write_failed = true;
                w.error = run.wrote.error;
                break;
            }
            EXPECT_EQ(run.wrote.stored, static_cast<std::size_t>(run.length));
            if (run.length != whole * static_cast<std::int64_t>(run.count)) break;
        }
    }  // the threads end here, whatever they were doing
    w.output.assign(output.bytes.begin(),
                    output.bytes.begin() + static_cast<std::ptrdiff_t>(output.end.load()));
    return w;
}

class ReadAheadWriting : public ::testing::TestWithParam<Case> {};

// The output holds what the loop would have written, byte for byte, and
// the pieces are those of one at a time, a batch a run.
TEST_P(ReadAheadWriting, WritesWhatTheLoopWould) {
    const std::size_t batch = filecrypt::BATCH_PIECES * PIECE_SIZE;
    for (std::size_t n : {std::size_t{0}, std::size_t{5}, PIECE_SIZE, PIECE_SIZE + 1, batch - 3,
                          batch, batch + 8, 2 * batch + 5 * PIECE_SIZE + 11, 37 * PIECE_SIZE + 11}) {
        SCOPED_TRACE(n);
        Bytes data = random_bytes(n, static_cast<unsigned>(n) + 7);
        Outcome plain_way = run_source(GetParam().direction, data, Reading::one_at_a_time, 0);
        Written w = run_writing_source(GetParam(), data);
        EXPECT_EQ(w.pieces, plain_way);
        EXPECT_FALSE(w.write_failed);
        EXPECT_EQ(w.counted, n);
        EXPECT_TRUE(w.output == plain_way.bytes);
    }
}

// A piece that cannot be read comes in its place, and what lies before
// it is written. (Other threads may have written batches after it
// meanwhile: the count says what is stored in order from the start.)
TEST_P(ReadAheadWriting, FailedReadComesInItsPlace) {
    const long batch = static_cast<long>(filecrypt::BATCH_PIECES);
    Bytes data = random_bytes(static_cast<std::size_t>(3 * batch + 5) * PIECE_SIZE, 13);
    for (long fail : {0L, 1L, batch - 1, batch, 2 * batch + 3, 3 * batch + 5}) {
        SCOPED_TRACE(fail);
        Outcome plain_way = run_source(GetParam().direction, data, Reading::one_at_a_time, 0, fail);
        Written w = run_writing_source(GetParam(), data, fail);
        EXPECT_EQ(w.pieces, plain_way);
        EXPECT_EQ(w.counted, plain_way.bytes.size());
        ASSERT_GE(w.output.size(), plain_way.bytes.size());
        EXPECT_TRUE(std::equal(plain_way.bytes.begin(), plain_way.bytes.end(), w.output.begin()));
    }
}

// An input that grows after its end was met: the pieces end there, and
// the output holds what the loop would have written up to there (a batch
// written past it is the caller's to cut off).
TEST_P(ReadAheadWriting, AnInputThatGrowsAfterItsEndEndsThere) {
    const std::size_t batch = filecrypt::BATCH_PIECES * PIECE_SIZE;
    Bytes data = random_bytes(6 * batch, 19);
    for (std::size_t end : {std::size_t{5}, batch + 3, 3 * batch + 5 * PIECE_SIZE + 3}) {
        SCOPED_TRACE(end);
        Bytes held(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end));
        Outcome plain_way = run_source(GetParam().direction, held, Reading::one_at_a_time, 0);
        Written w = run_writing_source(GetParam(), data, -1, UINT64_MAX, end);
        EXPECT_EQ(w.pieces, plain_way);
        EXPECT_EQ(w.counted, end);
        ASSERT_GE(w.output.size(), end);
        EXPECT_TRUE(std::equal(plain_way.bytes.begin(), plain_way.bytes.end(), w.output.begin()));
    }
}

// A write that fails (here at a limit, as the file-size limit does) ends
// the pieces in the run it falls in: the runs before it were stored
// whole, and the count is what lies in order before the limit, to the
// byte, however far the other threads wrote meanwhile.
TEST_P(ReadAheadWriting, FailedWriteEndsThePiecesWhereItFailed) {
    const std::size_t batch = filecrypt::BATCH_PIECES * PIECE_SIZE;
    Bytes data = random_bytes(5 * batch + 3 * PIECE_SIZE + 7, 17);
    const Bytes plain = whole_stream(GetParam().direction, data);
    for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{PIECE_SIZE},
                                std::uint64_t{batch - 1}, std::uint64_t{batch},
                                std::uint64_t{2 * batch + PIECE_SIZE + 3},
                                std::uint64_t{data.size() - 1}}) {
        SCOPED_TRACE(limit);
        Written w = run_writing_source(GetParam(), data, -1, limit);
        EXPECT_TRUE(w.write_failed);
        EXPECT_EQ(w.error, testing_support::PAST_THE_LIMIT);
        EXPECT_EQ(w.counted, limit);
        ASSERT_GE(w.output.size(), limit);
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(limit),
                               w.output.begin()));
        // The run that failed is the one the limit falls in.
        EXPECT_EQ(w.pieces.bytes.size(), std::min<std::size_t>(data.size(), (limit / batch + 1) * batch));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Workers, ReadAheadWriting,
    ::testing::Values(Case{Direction::decrypt, Reading::at_offsets, 1},
                      Case{Direction::decrypt, Reading::at_offsets, 2},
                      Case{Direction::decrypt, Reading::at_offsets, 8},
                      Case{Direction::decrypt, Reading::in_order, 2}),
    case_name);

TEST(ReadAheadStart, OnlyBeforeTheFirstPiece) {
    Bytes data = random_bytes(3 * PIECE_SIZE, 1);
    MemoryInput input{&data};
    cipher::StreamState stream;
    cipher::stream_start(stream, KEY);
    Bytes buffer(PIECE_SIZE);
    filecrypt::WorkerStates states;
    filecrypt::PieceSource source(Direction::decrypt, stream, buffer.data(), read_memory,
                                  read_memory_at, &input);
    source.next();
    EXPECT_FALSE(source.read_ahead(2, states, data.size()))
        << "decryption ahead starts at the stream's beginning";
    EXPECT_EQ(source.next().length, static_cast<std::int64_t>(PIECE_SIZE));
}

}  // namespace
