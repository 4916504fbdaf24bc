// Eight blocks per 256-bit vector, one block per 32-bit lane: lane j of
// w0..w3 holds the four words of block j. AVX2 has per-lane shifts by
// per-lane counts but no rotation, so a rotation is two shifts and an or;
// a right shift by 32 gives 0, which makes rotl(x, 0) come out as x.
// Compiled with -mavx2 on its own; nothing here runs unless the processor
// reports AVX2. It includes no header with inline code of the project's
// own, so no AVX2 copy of a shared inline function can reach the linker.
#include "cipher/block_many_avx2.hpp"

#include <immintrin.h>

#include <cstring>

#include "cipher/constants.hpp"

namespace cipher {
namespace {

using Vec = __m256i;

inline Vec rot(Vec x, Vec n) {
    const Vec width = _mm256_set1_epi32(32);
    return _mm256_or_si256(_mm256_sllv_epi32(x, n),
                           _mm256_srlv_epi32(x, _mm256_sub_epi32(width, n)));
}
inline Vec low5(Vec x) { return _mm256_and_si256(x, _mm256_set1_epi32(31)); }
inline Vec top5(Vec x) { return _mm256_srli_epi32(x, 27); }

// The half-steps of block_rounds.hpp, lane by lane.
inline void add_step(Vec& a, Vec b, Vec c, Vec d) {
    Vec t1 = _mm256_add_epi32(rot(a, low5(d)), rot(b, top5(c)));
    Vec t2 = _mm256_add_epi32(rot(c, low5(b)), rot(d, top5(a)));
    a = _mm256_add_epi32(_mm256_xor_si256(t1, t2),
                         _mm256_set1_epi32(static_cast<int>(ROUND_ADDEND)));
}

inline void mul_step(Vec& a, Vec b, Vec c, Vec d) {
    Vec u1 = _mm256_add_epi32(rot(c, low5(a)), rot(d, top5(b)));
    Vec u2 = _mm256_xor_si256(rot(a, low5(c)), rot(b, top5(d)));
    a = _mm256_mullo_epi32(_mm256_add_epi32(u1, u2),
                           _mm256_set1_epi32(static_cast<int>(ROUND_MULTIPLIER)));
}

// V vectors of eight blocks each side by side, so that one vector's
// chain fills the gaps of the other's.
template <std::size_t V>
inline void vectors_of_blocks(const std::uint8_t* in, Vec k0, Vec k1, std::uint8_t* out) {
    Vec w0[V], w1[V], w2[V], w3[V];
#pragma GCC unroll 4
    for (std::size_t v = 0; v < V; ++v) {
        // x86 is little-endian, so a plain load gives the words of the
        // blocks: lo = blocks 0-3, hi = blocks 4-7, word 0 then word 1.
        Vec lo = _mm256_loadu_si256(reinterpret_cast<const Vec*>(in + 64 * v));
        Vec hi = _mm256_loadu_si256(reinterpret_cast<const Vec*>(in + 64 * v + 32));
        // Lanes hold blocks 0,1,4,5 | 2,3,6,7; the stores below undo it.
        w0[v] = _mm256_castps_si256(_mm256_shuffle_ps(
            _mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
        w1[v] = _mm256_castps_si256(_mm256_shuffle_ps(
            _mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
        w2[v] = k0;
        w3[v] = k1;
    }
    // The loops over the vectors unrolled, so that the vectors stay in
    // registers as far as they fit.
    for (int round = 0; round < 8; round += 2) {
#pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v) add_step(w0[v], w1[v], w2[v], w3[v]);
#pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v) mul_step(w1[v], w2[v], w3[v], w0[v]);
#pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v) add_step(w2[v], w3[v], w0[v], w1[v]);
#pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v) mul_step(w3[v], w0[v], w1[v], w2[v]);
    }
#pragma GCC unroll 4
    for (std::size_t v = 0; v < V; ++v) {
        Vec r0 = _mm256_add_epi32(rot(w0[v], low5(w3[v])), rot(w1[v], top5(w2[v])));
        Vec r1 = _mm256_xor_si256(rot(w2[v], top5(w0[v])), rot(w3[v], low5(w1[v])));
        _mm256_storeu_si256(reinterpret_cast<Vec*>(out + 64 * v),
                            _mm256_unpacklo_epi32(r0, r1));
        _mm256_storeu_si256(reinterpret_cast<Vec*>(out + 64 * v + 32),
                            _mm256_unpackhi_epi32(r0, r1));
    }
}

void wipe(std::uint8_t* data, std::size_t length) {
    volatile std::uint8_t* at = data;
    while (length-- > 0) *at++ = 0;
}

std::int32_t key_word(const std::uint8_t* key) {
    std::uint32_t word;
    std::memcpy(&word, key, 4);
    return static_cast<std::int32_t>(word);
}

}  // namespace

void cipher_blocks_avx2(const std::uint8_t* in, std::size_t count,
                        const std::uint8_t key[8], std::uint8_t* out) {
    const Vec k0 = _mm256_set1_epi32(key_word(key));
    const Vec k1 = _mm256_set1_epi32(key_word(key + 4));
    std::size_t i = 0;
    // Four vectors side by side, with g++ and clang++ alike: the more
    // chains the processor overlaps outweigh their words no longer all
    // fitting in registers (quelm_bench, BM_cipher_blocks).
    for (; i + 32 <= count; i += 32) vectors_of_blocks<4>(in + 8 * i, k0, k1, out + 8 * i);
    for (; i + 8 <= count; i += 8) vectors_of_blocks<1>(in + 8 * i, k0, k1, out + 8 * i);
    if (i < count) {
        // Fewer than eight left: one vector of them, the lanes beyond unused.
        std::uint8_t rest[64] = {};
        std::memcpy(rest, in + 8 * i, 8 * (count - i));
        vectors_of_blocks<1>(rest, k0, k1, rest);
        std::memcpy(out + 8 * i, rest, 8 * (count - i));
        wipe(rest, sizeof rest);  // keystream
    }
}

}  // namespace cipher
