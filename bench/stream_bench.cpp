// The whole stream in memory: a 1 MiB buffer through encrypt_piece and
// decrypt_piece in pieces of PIECE_SIZE, as the file loop drives them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cipher/block_many.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"

namespace {

const std::uint8_t KEY[8] = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce};
// Must be a whole multiple of filecrypt::PIECE_SIZE, since the loop below passes a full piece each
// time and a remainder would run past the end of the buffer.
constexpr std::size_t BUFFER_SIZE = 1 << 20;

// The transform is a template argument, so each benchmark gets its own instance that names its
// function directly instead of calling through a run-time pointer.
template <void (*transform)(cipher::StreamState&, std::uint8_t*, std::size_t)>
void stream_in_pieces(benchmark::State& state) {
    std::vector<std::uint8_t> data(BUFFER_SIZE, 0x3c);
    cipher::StreamState stream;
    // Started once, outside the timed loop: the stream state and the buffer carry over from one
    // iteration to the next, so key setup is not measured.
    cipher::stream_start(stream, KEY);
    for (auto _ : state) {
        for (std::size_t at = 0; at < data.size(); at += filecrypt::PIECE_SIZE) {
            transform(stream, data.data() + at, filecrypt::PIECE_SIZE);
        }
        // Together with the clobber, this makes the compiler treat the buffer as read, so the
        // writes cannot be dropped as unused.
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_encrypt_stream(benchmark::State& state) { stream_in_pieces<cipher::encrypt_piece>(state); }
BENCHMARK(BM_encrypt_stream);

// Argument: the cipher::BlockPath behind the keystream.
void BM_decrypt_stream(benchmark::State& state) {
    // A refused path changes nothing, so the early return has nothing to restore.
    if (!cipher::set_block_path(static_cast<cipher::BlockPath>(state.range(0)))) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    stream_in_pieces<cipher::decrypt_piece>(state);
    // The path is shared by the whole process; without this reset, later benchmarks would run on
    // the one chosen here.
    cipher::set_block_path(cipher::BlockPath::best);
}
BENCHMARK(BM_decrypt_stream)
    ->ArgName("path")
    ->Arg(static_cast<int>(cipher::BlockPath::avx512))
    ->Arg(static_cast<int>(cipher::BlockPath::avx2))
    ->Arg(static_cast<int>(cipher::BlockPath::interleaved))
    ->Arg(static_cast<int>(cipher::BlockPath::single));

}  // namespace
