#include "cipher/block_many.hpp"

#include "base/bytes.hpp"
#include "cipher/block_many_avx2.hpp"
#include "cipher/block_many_avx512.hpp"
#include "cipher/block_many_simd128.hpp"
#include "cipher/block_rounds.hpp"
#include "cipher/cipher_block.hpp"

namespace cipher {

using base::load_le32;
using base::store_le32;
namespace {

// Blocks side by side on the portable path. Four words per block; on
// x86-64 two or four blocks run alike (measured), and four give machines
// with more registers more to overlap.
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

bool processor_has_avx2() {
#if QUELM_AVX2_PATH
    __builtin_cpu_init();  // harmless when done already; needed before main
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The compilers' test asks the system too (XGETBV): a system that does not
// save the 512-bit registers across a switch of threads says no.
bool processor_has_avx512() {
#if QUELM_AVX512_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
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
    if (processor_has_avx512()) return path_entry(BlockPath::avx512);
    return path_entry(processor_has_avx2() ? BlockPath::avx2 : BlockPath::interleaved);
}

// Chosen once, when the program starts; only tests and benchmarks change
// it afterwards, before any worker thread runs.
ChosenPath chosen = best_path();

}  // namespace

void cipher_blocks(const std::uint8_t* in, std::size_t count,
                   const std::uint8_t key[8], std::uint8_t* out) {
    chosen.run(in, count, key, out);
}

bool set_block_path(BlockPath path) {
    if (path == BlockPath::avx512 && !processor_has_avx512()) return false;
    if (path == BlockPath::avx2 && !processor_has_avx2()) return false;
    if (path == BlockPath::simd128 && !QUELM_SIMD128_PATH) return false;
    chosen = path == BlockPath::best ? best_path() : path_entry(path);
    return true;
}

BlockPath block_path() { return chosen.path; }

}  // namespace cipher
