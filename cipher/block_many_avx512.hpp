// The AVX-512 path of cipher_blocks, built only for x86-64
// (QUELM_AVX512_PATH) and called only where the processor and the system
// report AVX-512F.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef QUELM_AVX512_PATH
#define QUELM_AVX512_PATH 0
#endif

namespace cipher {

#if QUELM_AVX512_PATH
void cipher_blocks_avx512(const std::uint8_t* in, std::size_t count,
                          const std::uint8_t key[8], std::uint8_t* out);
#endif

}  // namespace cipher
