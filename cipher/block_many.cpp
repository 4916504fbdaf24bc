#include "cipher/block_many.hpp"

#include <atomic>

#include "base/bytes.hpp"
#include "cipher/block_many_avx2.hpp"
#include "cipher/block_many_avx512.hpp"
#include "cipher/block_many_simd128.hpp"
#include "cipher/block_rounds.hpp"
#include "cipher/cipher_block.hpp"

#if QUELM_AVX2_PATH
#include <cpuid.h>
#endif

namespace cipher {

using base::load_le32;
using base::store_le32;
namespace {

// Blocks side by side on the portable path. Four words per block: four
// blocks give a machine with more registers more to overlap, and on
// x86-64 they run as fast as two (quelm_bench, BM_cipher_blocks).
constexpr std::size_t SIDE_BY_SIDE = 4;

template <std::size_t N>
void blocks_side_by_side(const std::uint8_t* in, const std::uint8_t key[8],
                         std::uint8_t* out) {
    const std::uint32_t k0 = load_le32(key);
    const std::uint32_t k1 = load_le32(key + 4);
    std::uint32_t w0[N], w1[N], w2[N], w3[N];
    for (std::size_t i = 0; i < N; ++i) {
        w0[i] = load_le32(in + 8 * i);
        w1[i] = load_le32(in + 8 * i + 4);
        w2[i] = k0;
        w3[i] = k1;
    }
    block_rounds_side_by_side(w0, w1, w2, w3);
    for (std::size_t i = 0; i < N; ++i) {
        store_le32(out + 8 * i, result_word0(w0[i], w1[i], w2[i], w3[i]));
        store_le32(out + 8 * i + 4, result_word1(w0[i], w1[i], w2[i], w3[i]));
    }
}

void blocks_single(const std::uint8_t* in, std::size_t count,
                   const std::uint8_t key[8], std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) cipher_block(in + 8 * i, key, out + 8 * i);
}

void blocks_interleaved(const std::uint8_t* in, std::size_t count,
                        const std::uint8_t key[8], std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + SIDE_BY_SIDE <= count; i += SIDE_BY_SIDE) {
        blocks_side_by_side<SIDE_BY_SIDE>(in + 8 * i, key, out + 8 * i);
    }
    blocks_single(in + 8 * i, count - i, key, out + 8 * i);
}

// The vector units this processor has and the system keeps across a switch
// of threads (XGETBV: the register states it saves). Asked straight with
// three CPUID instructions, and only when a path is first needed: the
// compilers' own check (__builtin_cpu_supports) asks a dozen questions
// from a constructor of every program that uses it, at every start, and
// in a virtual machine each CPUID leaves the guest.
struct VectorUnits {
    bool avx2 = false;
    bool avx512 = false;
};

VectorUnits vector_units() {
    VectorUnits units;
#if QUELM_AVX2_PATH
    unsigned a, b, c, d;
    const unsigned top = __get_cpuid_max(0, nullptr);
    if (top < 7) return units;
    __cpuid(1, a, b, c, d);
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return units;
    unsigned saved, saved_high;
    __asm__("xgetbv" : "=a"(saved), "=d"(saved_high) : "c"(0));
    const bool ymm = (saved & 0x06) == 0x06;  // SSE and AVX state
    const bool zmm = (saved & 0xe6) == 0xe6;  // and the mask and upper 512-bit state
    __cpuid_count(7, 0, a, b, c, d);
    units.avx2 = ymm && (b & bit_AVX2) != 0;
    units.avx512 = zmm && (b & bit_AVX512F) != 0 && QUELM_AVX512_PATH;
#endif
    return units;
}

using BlocksFunction = void (*)(const std::uint8_t*, std::size_t, const std::uint8_t[8],
                                std::uint8_t*);

struct ChosenPath {
    BlockPath path;
    BlocksFunction run;
};

ChosenPath path_entry(BlockPath path) {
    switch (path) {
#if QUELM_AVX512_PATH
        case BlockPath::avx512:
            return {path, cipher_blocks_avx512};
#endif
#if QUELM_AVX2_PATH
        case BlockPath::avx2:
            return {path, cipher_blocks_avx2};
#endif
#if QUELM_SIMD128_PATH
        case BlockPath::simd128:
            return {path, cipher_blocks_simd128};
#endif
        case BlockPath::single:
            return {path, blocks_single};
        default:
            return {BlockPath::interleaved, blocks_interleaved};
    }
}

ChosenPath best_path() {
    // A module built with SIMD only loads where the browser runs SIMD code.
    if (QUELM_SIMD128_PATH) return path_entry(BlockPath::simd128);
    VectorUnits units = vector_units();
    if (units.avx512) return path_entry(BlockPath::avx512);
    return path_entry(units.avx2 ? BlockPath::avx2 : BlockPath::interleaved);
}

void choose_then_run(const std::uint8_t* in, std::size_t count, const std::uint8_t key[8],
                     std::uint8_t* out);

// Chosen at the first call, which every thread that makes it answers
// alike; only tests and benchmarks change it afterwards, before any worker
// thread runs. `best` until chosen.
std::atomic<BlockPath> chosen_path{BlockPath::best};
std::atomic<BlocksFunction> chosen_run{choose_then_run};

void choose(ChosenPath path) {
    chosen_run.store(path.run, std::memory_order_relaxed);
    chosen_path.store(path.path, std::memory_order_relaxed);
}

void choose_then_run(const std::uint8_t* in, std::size_t count, const std::uint8_t key[8],
                     std::uint8_t* out) {
    ChosenPath best = best_path();
    choose(best);
    best.run(in, count, key, out);
}

}  // namespace

void cipher_blocks(const std::uint8_t* in, std::size_t count,
                   const std::uint8_t key[8], std::uint8_t* out) {
    chosen_run.load(std::memory_order_relaxed)(in, count, key, out);
}

bool set_block_path(BlockPath path) {
    VectorUnits units = vector_units();
    if (path == BlockPath::avx512 && !units.avx512) return false;
    if (path == BlockPath::avx2 && !units.avx2) return false;
    if (path == BlockPath::simd128 && !QUELM_SIMD128_PATH) return false;
    choose(path == BlockPath::best ? best_path() : path_entry(path));
    return true;
}

BlockPath block_path() {
    if (chosen_path.load(std::memory_order_relaxed) == BlockPath::best) choose(best_path());
    return chosen_path.load(std::memory_order_relaxed);
}

}  // namespace cipher
