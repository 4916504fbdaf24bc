// The AVX2 path of cipher_blocks, built only for x86-64 (QUELM_AVX2_PATH)
// and called only where the processor reports AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef QUELM_AVX2_PATH
#define QUELM_AVX2_PATH 0
#endif

namespace cipher {

#if QUELM_AVX2_PATH
void cipher_blocks_avx2(const std::uint8_t* in, std::size_t count,
                        const std::uint8_t key[8], std::uint8_t* out);
#endif

}  // namespace cipher
