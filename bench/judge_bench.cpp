// What the random judge costs the file loop's writing thread: looks_random
// over the most it ever judges (JUDGE_SPAN bytes) of text, where one byte
// value follows another often, and of random bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "judge/looks_random.hpp"

namespace {

std::vector<std::uint8_t> judged_input(bool random) {
    std::vector<std::uint8_t> bytes(judge::JUDGE_SPAN);
    std::mt19937 generator(5);
    const char* const text = "the quick brown fox jumps over the lazy dog\n    ";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = random ? static_cast<std::uint8_t>(generator() >> 24)
                          : static_cast<std::uint8_t>(text[i % 48]);
    }
    return bytes;
}

// Argument: 1 for random bytes, 0 for text.
void BM_looks_random(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = judged_input(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(judge::looks_random(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_looks_random)->ArgName("random")->Arg(0)->Arg(1);

}  // namespace
