// A second, literal formulation of the block function (index arithmetic on
// an array of four words, rotations written out with shifts), kept apart
// from the program's straight-line code so that each checks the other.
#pragma once

#include <cstdint>

namespace testing_support {

inline std::uint32_t ref_rotl(std::uint32_t x, unsigned n) {
    n &= 31;
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

inline void reference_cipher_block(const std::uint8_t in[8], const std::uint8_t key[8],
                                   std::uint8_t out[8], std::uint32_t addend,
                                   std::uint32_t multiplier) {
    std::uint32_t w[4];
    const std::uint8_t* src[4] = {in, in + 4, key, key + 4};
    for (int i = 0; i < 4; ++i) {
        w[i] = 0;
        for (int j = 3; j >= 0; --j) w[i] = (w[i] << 8) | src[i][j];
    }
    unsigned a = 0, b = 1, c = 2, d = 3;
    auto advance = [&] {
        a = (a + 1) % 4;
        b = (b + 1) % 4;
        c = (c + 1) % 4;
        d = (d + 1) % 4;
    };
    for (int round = 0; round < 8; ++round) {
        std::uint32_t t1 = ref_rotl(w[a], w[d] % 32) + ref_rotl(w[b], w[c] >> 27);
        std::uint32_t t2 = ref_rotl(w[c], w[b] % 32) + ref_rotl(w[d], w[a] >> 27);
        w[a] = (t1 ^ t2) + addend;
        advance();
        std::uint32_t u1 = ref_rotl(w[c], w[a] % 32) + ref_rotl(w[d], w[b] >> 27);
        std::uint32_t u2 = ref_rotl(w[a], w[c] % 32) ^ ref_rotl(w[b], w[d] >> 27);
        w[a] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(u1 + u2) * multiplier);
        advance();
    }
    std::uint32_t r[2];
    r[0] = ref_rotl(w[0], w[3] % 32) + ref_rotl(w[1], w[2] >> 27);
    r[1] = ref_rotl(w[2], w[0] >> 27) ^ ref_rotl(w[3], w[1] % 32);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(r[i] >> (8 * j));
    }
}

}  // namespace testing_support
