// Fuzz target: the read-ahead pipeline against reading one piece at a time.
//
// Input: byte 0 picks 1 to 8 worker threads; byte 1 the direction (bit 0),
// an unreadable piece (bit 1), an early stop (bit 2), workers that read
// at offsets instead of in turn, in order (bit 3), a loop that takes the
// pieces side by side (bit 4, next_pieces()), decrypting threads that
// write the batches themselves (bit 5) and an input that grows by half once a read
// at an offset met its end (bit 6); bytes 2 and 3 the
// input length (up to about 40 pieces); byte 4 the index of the piece
// that cannot be read; byte 5 after how many pieces the loop stops early;
// bytes 6 to 13 the key; the rest seeds the input bytes.
//
// Checked: the pipeline hands out the very pieces, lengths and bytes that
// one piece at a time does, the failed read in the same place, and a loop
// that stops early leaves the workers to end without a hang or a leak;
// threads that write put those bytes at their places in the output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

void check(bool condition) {
    if (!condition) std::abort();
}

using testing_support::MemoryInput;
using testing_support::read_memory;
using testing_support::read_memory_at;

struct Outcome {
    std::vector<std::int64_t> lengths;
    Bytes bytes;
};

// `held`: the bytes of `data` the input holds until it grows.
Outcome run(Direction direction, const Bytes& data, std::size_t held, const std::uint8_t key[8],
            unsigned workers, bool at_offsets, long bad_piece, std::size_t stop_after,
            bool in_runs = false, bool writes = false) {
    MemoryInput input{&data, 0, bad_piece};
    if (held != data.size()) input.visible = held;
    testing_support::MemoryOutput output(data.size());
    cipher::StreamState stream;
    cipher::stream_start(stream, key);
    Bytes buffer(PIECE_SIZE);
    filecrypt::WorkerStates states;
    Outcome outcome;
    {
        filecrypt::PieceSource source(direction, stream, buffer.data(), read_memory,
                                      at_offsets ? read_memory_at : nullptr, &input);
        if (workers > 0) {
            check(writes ? source.read_ahead(workers, states, held,
                                             testing_support::write_memory_at, &output)
                         : source.read_ahead(workers, states, held));
        }
        const auto whole = static_cast<std::int64_t>(PIECE_SIZE);
        for (bool more = true; more;) {
            if (stop_after != 0 && outcome.lengths.size() >= stop_after) break;
            filecrypt::Pieces got{nullptr, 0, 1};
            if (in_runs) {
                got = source.next_pieces();
            } else {
                filecrypt::Piece piece = source.next();
                got = filecrypt::Pieces{piece.data, piece.length, 1};
            }
            check(got.count >= 1 && (got.length >= 0 || got.count == 1));
            if (got.length > 0) {
                const auto from = static_cast<std::ptrdiff_t>(outcome.bytes.size());
                outcome.bytes.insert(outcome.bytes.end(), got.data, got.data + got.length);
                // What the source wrote is what it handed out (past
                // the end met, a batch may have been written too).
                if (writes) {
                    check(got.written && got.wrote.ok &&
                          got.wrote.stored == static_cast<std::size_t>(got.length) &&
                          std::equal(outcome.bytes.begin() + from, outcome.bytes.end(),
                                     output.bytes.begin() + from));
                }
            }
            // Split into the pieces a call of next() each would give.
            for (std::size_t i = 0; i < got.count && more; ++i) {
                std::int64_t length = got.length < 0 ? -1
                                      : i + 1 < got.count
                                          ? whole
                                          : got.length - whole * static_cast<std::int64_t>(i);
                outcome.lengths.push_back(length);
                more = length == whole;
            }
        }
    }  // an early stop ends the workers here
    // Taken side by side, an early stop comes at the end of a run: the
    // pieces past it are left out.
    if (stop_after != 0 && outcome.lengths.size() > stop_after) {
        outcome.lengths.resize(stop_after);
        std::size_t bytes = 0;
        for (std::int64_t n : outcome.lengths) bytes += n > 0 ? static_cast<std::size_t>(n) : 0;
        outcome.bytes.resize(bytes);
    }
    cipher::stream_wipe(stream);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 14) return 0;
    const unsigned workers = 1 + data[0] % 8;
    const Direction direction = (data[1] & 1) ? Direction::decrypt : Direction::encrypt;
    const long bad_piece = (data[1] & 2) ? data[4] % 48 : -1;
    const bool at_offsets = (data[1] & 8) != 0;
    const bool writes = (data[1] & 32) != 0 && direction == Direction::decrypt;
    // A source that writes hands its pieces out side by side only.
    const bool in_runs = (data[1] & 16) != 0 || writes;
    const std::size_t stop_after = (data[1] & 4) ? 1 + data[5] % 40 : 0;
    const std::size_t length =
        (static_cast<std::size_t>(data[2]) | static_cast<std::size_t>(data[3]) << 8) * 8;
    const std::uint8_t* key = data + 6;

    // Input bytes from the seed, cheap to make at any length.
    std::uint32_t state = 2166136261u;
    for (std::size_t i = 14; i < size; ++i) state = (state ^ data[i]) * 16777619u;
    Bytes input(length);
    for (auto& b : input) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);
    }

    // Grown, the input holds half as much again; one piece at a time never
    // reads past the end, so it sees the input as it was.
    const bool grows = (data[1] & 64) != 0;
    const std::size_t held = input.size();
    if (grows) input.resize(held + held / 2);
    Bytes before_growth(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(held));
    Outcome alone = run(direction, before_growth, held, key, 0, false, bad_piece, stop_after);
    Outcome ahead = run(direction, input, held, key, workers, at_offsets, bad_piece, stop_after,
                        in_runs, writes);
    check(ahead.lengths == alone.lengths);
    check(ahead.bytes == alone.bytes);
    return 0;
}
