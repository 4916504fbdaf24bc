// The rounds of the block function on four words held in registers. The
// word every half-step reads and writes is fixed (odd rounds write w0 then
// w1, even rounds w2 then w3), so the sixteen half-steps are straight-line
// code. Shared by the single-block function and the interleaved paths.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "cipher/constants.hpp"

namespace cipher {

// Every function here is one short piece of the one hot loop; left to its
// own judgement an inliner may keep the rounds as a call that passes the
// words through memory.
#define QUELM_ROUNDS_INLINE [[gnu::always_inline]] inline

QUELM_ROUNDS_INLINE std::uint32_t low5(std::uint32_t x) { return x & 31u; }
QUELM_ROUNDS_INLINE std::uint32_t top5(std::uint32_t x) { return x >> 27; }

// std::rotl is defined for a count of 0, which is common here.
QUELM_ROUNDS_INLINE std::uint32_t rot(std::uint32_t x, std::uint32_t n) {
    return std::rotl(x, static_cast<int>(n));
}

// Additive half-step: writes a, with b = a+1, c = a+2, d = a+3 (mod 4).
// Every term is taken from the words as they stand when the step begins.
QUELM_ROUNDS_INLINE void add_step(std::uint32_t& a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d) {
    std::uint32_t t1 = rot(a, low5(d)) + rot(b, top5(c));
    std::uint32_t t2 = rot(c, low5(b)) + rot(d, top5(a));
    a = (t1 ^ t2) + ROUND_ADDEND;
}

// Multiplicative half-step: writes a, with b = a+1, c = a+2, d = a+3.
QUELM_ROUNDS_INLINE void mul_step(std::uint32_t& a, std::uint32_t b, std::uint32_t c,
                     std::uint32_t d) {
    std::uint32_t u1 = rot(c, low5(a)) + rot(d, top5(b));
    std::uint32_t u2 = rot(a, low5(c)) ^ rot(b, top5(d));
    a = (u1 + u2) * ROUND_MULTIPLIER;
}

QUELM_ROUNDS_INLINE void block_rounds(std::uint32_t& w0, std::uint32_t& w1,
                         std::uint32_t& w2, std::uint32_t& w3) {
    for (int round = 0; round < 8; round += 2) {
        add_step(w0, w1, w2, w3);  // odd round
        mul_step(w1, w2, w3, w0);
        add_step(w2, w3, w0, w1);  // even round
        mul_step(w3, w0, w1, w2);
    }
}

// The same rounds on N independent blocks side by side, each half-step
// done for every block before the next: the blocks' chains do not wait for
// each other, so the processor overlaps them.
template <std::size_t N>
QUELM_ROUNDS_INLINE void block_rounds_side_by_side(std::uint32_t (&w0)[N], std::uint32_t (&w1)[N],
                                      std::uint32_t (&w2)[N], std::uint32_t (&w3)[N]) {
    // Unrolled, so that the blocks' words live in registers, not in the
    // arrays (g++ at -O2 leaves such loops rolled), and the round loop
    // too, so that no counter or branch comes between the rounds
    // (quelm_bench).
#pragma GCC unroll 8
    for (int round = 0; round < 8; round += 2) {
#pragma GCC unroll 16
        for (std::size_t i = 0; i < N; ++i) add_step(w0[i], w1[i], w2[i], w3[i]);
#pragma GCC unroll 16
        for (std::size_t i = 0; i < N; ++i) mul_step(w1[i], w2[i], w3[i], w0[i]);
#pragma GCC unroll 16
        for (std::size_t i = 0; i < N; ++i) add_step(w2[i], w3[i], w0[i], w1[i]);
#pragma GCC unroll 16
        for (std::size_t i = 0; i < N; ++i) mul_step(w3[i], w0[i], w1[i], w2[i]);
    }
}

QUELM_ROUNDS_INLINE std::uint32_t result_word0(std::uint32_t w0, std::uint32_t w1,
                                  std::uint32_t w2, std::uint32_t w3) {
    return rot(w0, low5(w3)) + rot(w1, top5(w2));
}

// The reverse pairing of top and low bits from result_word0.
QUELM_ROUNDS_INLINE std::uint32_t result_word1(std::uint32_t w0, std::uint32_t w1,
                                  std::uint32_t w2, std::uint32_t w3) {
    return rot(w2, top5(w0)) ^ rot(w3, low5(w1));
}

// The whole block function on words: (in0, in1) the block, (k0, k1) the
// key, each as loaded little-endian; (out0, out1) the result words.
QUELM_ROUNDS_INLINE void block_words(std::uint32_t in0, std::uint32_t in1, std::uint32_t k0,
                        std::uint32_t k1, std::uint32_t& out0, std::uint32_t& out1) {
    std::uint32_t w0 = in0, w1 = in1, w2 = k0, w3 = k1;
    block_rounds(w0, w1, w2, w3);
    out0 = result_word0(w0, w1, w2, w3);
    out1 = result_word1(w0, w1, w2, w3);
}

}  // namespace cipher
