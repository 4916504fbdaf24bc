// Sixteen blocks per 512-bit vector, one block per 32-bit lane: lane j of
// w0..w3 holds the four words of block j. AVX-512 rotates each lane by its
// own count in one instruction (vprolvd), where AVX2 needs two shifts and
// an or, and a count of 0 leaves the lane as it is.
// Compiled with -mavx512f on its own; nothing here runs unless the
// processor and the system report AVX-512F. Like the AVX2 path it includes
// no header with inline code of the project's own, so no AVX-512 copy of a
// shared inline function can reach the linker.
#include "cipher/block_many_avx512.hpp"

// g++ 12's AVX-512 intrinsics start their results from a register that
// they mark as taken from itself, which its own warning then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <cstring>

#include "cipher/constants.hpp"

namespace cipher {
namespace {

using Vec = __m512i;

inline Vec top5(Vec x) { return _mm512_srli_epi32(x, 27); }
// vprolvd takes the count modulo 32, so low5 needs no mask of its own.
inline Vec rot_low5(Vec x, Vec by) { return _mm512_rolv_epi32(x, by); }
inline Vec rot_top5(Vec x, Vec by) { return _mm512_rolv_epi32(x, top5(by)); }

// The half-steps of block_rounds.hpp, lane by lane.
inline void add_step(Vec& a, Vec b, Vec c, Vec d) {
    Vec t1 = _mm512_add_epi32(rot_low5(a, d), rot_top5(b, c));
    Vec t2 = _mm512_add_epi32(rot_low5(c, b), rot_top5(d, a));
    a = _mm512_add_epi32(_mm512_xor_si512(t1, t2),
                         _mm512_set1_epi32(static_cast<int>(ROUND_ADDEND)));
}

inline void mul_step(Vec& a, Vec b, Vec c, Vec d) {
    Vec u1 = _mm512_add_epi32(rot_low5(c, a), rot_top5(d, b));
    Vec u2 = _mm512_xor_si512(rot_low5(a, c), rot_top5(b, d));
    a = _mm512_mullo_epi32(_mm512_add_epi32(u1, u2),
                           _mm512_set1_epi32(static_cast<int>(ROUND_MULTIPLIER)));
}

// Word 2j of the 32 words of two vectors to lane j (first words), word
// 2j + 1 to lane j (second words), and back.
inline Vec first_words(Vec lo, Vec hi) {
    const Vec even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    return _mm512_permutex2var_epi32(lo, even, hi);
}
inline Vec second_words(Vec lo, Vec hi) {
    const Vec odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    return _mm512_permutex2var_epi32(lo, odd, hi);
}
inline Vec blocks_0_to_7(Vec r0, Vec r1) {
    const Vec pairs = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    return _mm512_permutex2var_epi32(r0, pairs, r1);
}
inline Vec blocks_8_to_15(Vec r0, Vec r1) {
    const Vec pairs = _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    return _mm512_permutex2var_epi32(r0, pairs, r1);
}

// The lanes of words `first` to `first + 15` of a run of `words` words:
// all of them, or only those below `words`, the others loaded as 0 and
// never stored, so that a short run reads and writes no byte past its end.
inline __mmask16 lanes_of(std::size_t words, std::size_t first) {
    if (words >= first + 16) return 0xffff;
    if (words <= first) return 0;
    return static_cast<__mmask16>((1u << (words - first)) - 1);
}

// V vectors of sixteen blocks each side by side, so that one vector's
// chain fills the gaps of the other's; `count` blocks in all, 16·V or
// fewer in the last call.
template <std::size_t V>
inline void vectors_of_blocks(const std::uint8_t* in, std::size_t count, Vec k0, Vec k1,
                              std::uint8_t* out) {
    const std::size_t words = 2 * count;
    Vec w0[V], w1[V], w2[V], w3[V];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < V; ++v) {
        // x86 is little-endian, so a plain load gives the words of the
        // blocks: lo = blocks 0-7, hi = blocks 8-15, word 0 then word 1.
        Vec lo = _mm512_maskz_loadu_epi32(lanes_of(words, 32 * v), in + 128 * v);
        Vec hi = _mm512_maskz_loadu_epi32(lanes_of(words, 32 * v + 16), in + 128 * v + 64);
        w0[v] = first_words(lo, hi);
        w1[v] = second_words(lo, hi);
        w2[v] = k0;
        w3[v] = k1;
    }
    for (int round = 0; round < 8; round += 2) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < V; ++v) add_step(w0[v], w1[v], w2[v], w3[v]);
#pragma GCC unroll 8
        for (std::size_t v = 0; v < V; ++v) mul_step(w1[v], w2[v], w3[v], w0[v]);
#pragma GCC unroll 8
        for (std::size_t v = 0; v < V; ++v) add_step(w2[v], w3[v], w0[v], w1[v]);
#pragma GCC unroll 8
        for (std::size_t v = 0; v < V; ++v) mul_step(w3[v], w0[v], w1[v], w2[v]);
    }
#pragma GCC unroll 8
    for (std::size_t v = 0; v < V; ++v) {
        Vec r0 = _mm512_add_epi32(rot_low5(w0[v], w3[v]), rot_top5(w1[v], w2[v]));
        Vec r1 = _mm512_xor_si512(rot_top5(w2[v], w0[v]), rot_low5(w3[v], w1[v]));
        _mm512_mask_storeu_epi32(out + 128 * v, lanes_of(words, 32 * v), blocks_0_to_7(r0, r1));
        _mm512_mask_storeu_epi32(out + 128 * v + 64, lanes_of(words, 32 * v + 16),
                                 blocks_8_to_15(r0, r1));
    }
}

std::int32_t key_word(const std::uint8_t* key) {
    std::uint32_t word;
    std::memcpy(&word, key, 4);
    return static_cast<std::int32_t>(word);
}

// Vectors side by side: each half-step's chain of a rotation, an addition
// and a multiplication waits on the one before, and V chains keep the
// vector units busy meanwhile.
constexpr std::size_t SIDE_BY_SIDE = 4;
constexpr std::size_t RUN = 16 * SIDE_BY_SIDE;

}  // namespace

void cipher_blocks_avx512(const std::uint8_t* in, std::size_t count,
                          const std::uint8_t key[8], std::uint8_t* out) {
    const Vec k0 = _mm512_set1_epi32(key_word(key));
    const Vec k1 = _mm512_set1_epi32(key_word(key + 4));
    std::size_t i = 0;
    for (; i + RUN <= count; i += RUN) {
        vectors_of_blocks<SIDE_BY_SIDE>(in + 8 * i, RUN, k0, k1, out + 8 * i);
    }
    // The rest, fewer than RUN, through masked loads and stores: no copy of
    // the keystream is left behind on the stack.
    for (; i < count; i += 16) {
        std::size_t n = count - i < 16 ? count - i : 16;
        vectors_of_blocks<1>(in + 8 * i, n, k0, k1, out + 8 * i);
    }
}

}  // namespace cipher
