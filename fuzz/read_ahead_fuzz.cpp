// Fuzz target: the read-ahead pipeline against reading one piece at a time.
//
// Input: byte 0 picks 1 to 8 worker threads; byte 1 the direction (bit 0),
// a failing read (bit 1) and an early stop (bit 2); bytes 2 and 3 the
// input length (up to about 40 pieces); byte 4 the index of the read that
// fails; byte 5 after how many pieces the loop stops early; bytes 6 to 13
// the key; the rest seeds the input bytes.
//
// Checked: the pipeline hands out the very pieces, lengths and bytes that
// one piece at a time does, the failed read in the same place, and a loop
// that stops early leaves the workers to end without a hang or a leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"
#include "filecrypt/read_ahead.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using filecrypt::Direction;
using filecrypt::PIECE_SIZE;

void check(bool condition) {
    if (!condition) std::abort();
}

struct MemoryInput {
    const Bytes* data;
    std::size_t at = 0;
    long fail_at_read = -1;
    long reads = 0;  // only the one reading thread counts
};

std::int64_t read_memory(void* context, std::uint8_t* buffer, std::size_t length) {
    auto& input = *static_cast<MemoryInput*>(context);
    if (input.reads++ == input.fail_at_read) return -1;
    std::size_t n = std::min(length, input.data->size() - input.at);
    if (n != 0) std::memcpy(buffer, input.data->data() + input.at, n);
    input.at += n;
    return static_cast<std::int64_t>(n);
}

struct Outcome {
    std::vector<std::int64_t> lengths;
    Bytes bytes;
};

Outcome run(Direction direction, const Bytes& data, const std::uint8_t key[8], unsigned workers,
            long fail_at_read, std::size_t stop_after) {
    MemoryInput input{&data, 0, fail_at_read};
    cipher::StreamState stream;
    cipher::stream_start(stream, key);
    Bytes buffer(PIECE_SIZE);
    Outcome outcome;
    {
        filecrypt::PieceSource source(direction, stream, buffer.data(), read_memory, &input);
        if (workers > 0) check(source.read_ahead(workers));
        for (;;) {
            if (stop_after != 0 && outcome.lengths.size() == stop_after) break;
            filecrypt::Piece piece = source.next();
            outcome.lengths.push_back(piece.length);
            if (piece.length > 0) {
                outcome.bytes.insert(outcome.bytes.end(), piece.data, piece.data + piece.length);
            }
            if (piece.length != static_cast<std::int64_t>(PIECE_SIZE)) break;
        }
    }  // an early stop ends the workers here
    cipher::stream_wipe(stream);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 14) return 0;
    const unsigned workers = 1 + data[0] % 8;
    const Direction direction = (data[1] & 1) ? Direction::decrypt : Direction::encrypt;
    const long fail_at_read = (data[1] & 2) ? data[4] % 48 : -1;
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

    Outcome alone = run(direction, input, key, 0, fail_at_read, stop_after);
    Outcome ahead = run(direction, input, key, workers, fail_at_read, stop_after);
    check(ahead.lengths == alone.lengths);
    check(ahead.bytes == alone.bytes);
    return 0;
}
