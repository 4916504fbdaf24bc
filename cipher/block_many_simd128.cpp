// Four blocks per 128-bit WebAssembly SIMD vector, one block per 32-bit
// lane: lane j of w0..w3 holds the four words of block j. WebAssembly has
// no shift by a count per lane, so a rotation is a multiplication by 2^n:
// the low half of the 64-bit product is x << n, the high half x >> (32-n)
// (0 when n is 0), and the two halves together are rotl(x, n). 2^n comes
// from a table of the eight powers of two in one byte, looked up per byte.
// Built only into the SIMD WebAssembly module, which a browser loads only
// when it validates SIMD code.
#include "cipher/block_many_simd128.hpp"

#include <wasm_simd128.h>

#include <cstring>

#include "base/bytes.hpp"
#include "base/wipe.hpp"
#include "cipher/constants.hpp"

namespace cipher {
namespace {

using Vec = v128_t;

// Byte k of a lane is the byte of 2^n when n lies in 8k..8k+7, else 0.
// Each byte of n - 8k indexes the table; an index past 15 (n < 8k wraps
// round to 0xF9 and above) gives 0.
inline Vec power_of_two(Vec n) {
    const Vec powers = wasm_i8x16_const(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const Vec byte_starts = wasm_i8x16_const(0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24);
    Vec spread = wasm_i8x16_shuffle(n, n, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    return wasm_i8x16_swizzle(powers, wasm_i8x16_sub(spread, byte_starts));
}

inline Vec rot(Vec x, Vec n) {
    Vec p = power_of_two(n);
    Vec even = wasm_u64x2_extmul_low_u32x4(x, p);  // lanes 0 and 1
    Vec odd = wasm_u64x2_extmul_high_u32x4(x, p);  // lanes 2 and 3
    // The low halves from the products too, rather than a 32-bit
    // multiplication of their own, which costs more than the shuffles.
    return wasm_v128_or(wasm_i32x4_shuffle(even, odd, 0, 2, 4, 6),
                        wasm_i32x4_shuffle(even, odd, 1, 3, 5, 7));
}
inline Vec low5(Vec x) { return wasm_v128_and(x, wasm_i32x4_splat(31)); }
inline Vec top5(Vec x) { return wasm_u32x4_shr(x, 27); }

// The half-steps of block_rounds.hpp, lane by lane.
inline void add_step(Vec& a, Vec b, Vec c, Vec d) {
    Vec t1 = wasm_i32x4_add(rot(a, low5(d)), rot(b, top5(c)));
    Vec t2 = wasm_i32x4_add(rot(c, low5(b)), rot(d, top5(a)));
    a = wasm_i32x4_add(wasm_v128_xor(t1, t2),
                       wasm_i32x4_splat(static_cast<int>(ROUND_ADDEND)));
}

inline void mul_step(Vec& a, Vec b, Vec c, Vec d) {
    Vec u1 = wasm_i32x4_add(rot(c, low5(a)), rot(d, top5(b)));
    Vec u2 = wasm_v128_xor(rot(a, low5(c)), rot(b, top5(d)));
    a = wasm_i32x4_mul(wasm_i32x4_add(u1, u2),
                       wasm_i32x4_splat(static_cast<int>(ROUND_MULTIPLIER)));
}

// V vectors of four blocks each side by side. One vector at a time in
// V8: two or four spill what no longer fits in its sixteen vector
// registers.
template <std::size_t V>
inline void vectors_of_blocks(const std::uint8_t* in, Vec k0, Vec k1, std::uint8_t* out) {
    Vec w0[V], w1[V], w2[V], w3[V];
    for (std::size_t v = 0; v < V; ++v) {
        // WebAssembly is little-endian, so a plain load gives the words:
        // lo = blocks 0-1, hi = blocks 2-3, word 0 then word 1.
        Vec lo = wasm_v128_load(in + 32 * v);
        Vec hi = wasm_v128_load(in + 32 * v + 16);
        w0[v] = wasm_i32x4_shuffle(lo, hi, 0, 2, 4, 6);
        w1[v] = wasm_i32x4_shuffle(lo, hi, 1, 3, 5, 7);
        w2[v] = k0;
        w3[v] = k1;
    }
    for (int round = 0; round < 8; round += 2) {
        for (std::size_t v = 0; v < V; ++v) add_step(w0[v], w1[v], w2[v], w3[v]);
        for (std::size_t v = 0; v < V; ++v) mul_step(w1[v], w2[v], w3[v], w0[v]);
        for (std::size_t v = 0; v < V; ++v) add_step(w2[v], w3[v], w0[v], w1[v]);
        for (std::size_t v = 0; v < V; ++v) mul_step(w3[v], w0[v], w1[v], w2[v]);
    }
    for (std::size_t v = 0; v < V; ++v) {
        Vec r0 = wasm_i32x4_add(rot(w0[v], low5(w3[v])), rot(w1[v], top5(w2[v])));
        Vec r1 = wasm_v128_xor(rot(w2[v], top5(w0[v])), rot(w3[v], low5(w1[v])));
        wasm_v128_store(out + 32 * v, wasm_i32x4_shuffle(r0, r1, 0, 4, 1, 5));
        wasm_v128_store(out + 32 * v + 16, wasm_i32x4_shuffle(r0, r1, 2, 6, 3, 7));
    }
}

// The module is compiled with SIMD as a whole, so the project's own
// inline helpers are safe to share here (unlike the AVX2 file's).
std::int32_t key_word(const std::uint8_t* key) {
    return static_cast<std::int32_t>(base::load_le32(key));
}

}  // namespace

void cipher_blocks_simd128(const std::uint8_t* in, std::size_t count,
                           const std::uint8_t key[8], std::uint8_t* out) {
    const Vec k0 = wasm_i32x4_splat(key_word(key));
    const Vec k1 = wasm_i32x4_splat(key_word(key + 4));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) vectors_of_blocks<1>(in + 8 * i, k0, k1, out + 8 * i);
    if (i < count) {
        // Fewer than four left: one vector of them, the lanes beyond unused.
        std::uint8_t rest[32] = {};
        std::memcpy(rest, in + 8 * i, 8 * (count - i));
        vectors_of_blocks<1>(rest, k0, k1, rest);
        std::memcpy(out + 8 * i, rest, 8 * (count - i));
        base::secure_wipe(rest, sizeof rest);  // keystream
    }
}

}  // namespace cipher
