// The block function: chained as in the self-test's timed loop (each
// result the next call's input, so every call waits for the one before),
// and on independent blocks through each path of cipher_blocks; and the
// processor's clock, to turn times into cycles a block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cipher/block_many.hpp"
#include "cipher/cipher_block.hpp"

namespace {

const std::uint8_t KEY[8] = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce};

void BM_cipher_block_chained(benchmark::State& state) {
    std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) cipher::cipher_block(block, KEY, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(state.iterations() * 1000 * 8);
}
BENCHMARK(BM_cipher_block_chained);

// The clock: a chain of dependent additions runs one addition a cycle, so
// the additions a second (items_per_second) are the cycles a second of
// this processor as it runs now, turbo and all. The empty asm keeps each
// addition in the chain, where the compiler would fold them into one.
void BM_clock_dependent_adds(benchmark::State& state) {
    std::uint64_t x = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
#define QUELM_ONE_ADD x += 1; __asm__ __volatile__("" : "+r"(x));
            QUELM_ONE_ADD QUELM_ONE_ADD QUELM_ONE_ADD QUELM_ONE_ADD QUELM_ONE_ADD
            QUELM_ONE_ADD QUELM_ONE_ADD QUELM_ONE_ADD QUELM_ONE_ADD QUELM_ONE_ADD
#undef QUELM_ONE_ADD
        }
    }
    benchmark::DoNotOptimize(x);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_clock_dependent_adds);

void BM_cipher_block_independent(benchmark::State& state) {
    std::vector<std::uint8_t> in(8 * 2048, 0x5a), out(in.size());
    for (auto _ : state) {
        for (std::size_t at = 0; at < in.size(); at += 8) {
            cipher::cipher_block(&in[at], KEY, &out[at]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_cipher_block_independent);

// Argument: the cipher::BlockPath. A path this processor lacks is skipped.
void BM_cipher_blocks(benchmark::State& state) {
    auto path = static_cast<cipher::BlockPath>(state.range(0));
    if (!cipher::set_block_path(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    std::vector<std::uint8_t> in(8 * 2048), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37);
    for (auto _ : state) {
        cipher::cipher_blocks(in.data(), in.size() / 8, KEY, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
    cipher::set_block_path(cipher::BlockPath::best);
}
BENCHMARK(BM_cipher_blocks)
    ->ArgName("path")
    ->Arg(static_cast<int>(cipher::BlockPath::avx512))
    ->Arg(static_cast<int>(cipher::BlockPath::avx2))
    ->Arg(static_cast<int>(cipher::BlockPath::interleaved))
    ->Arg(static_cast<int>(cipher::BlockPath::single));

}  // namespace
