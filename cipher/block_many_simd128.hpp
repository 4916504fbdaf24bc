// The WebAssembly SIMD path of cipher_blocks, built only into the
// WebAssembly module that is compiled with SIMD (QUELM_SIMD128_PATH).
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef QUELM_SIMD128_PATH
#define QUELM_SIMD128_PATH 0
#endif

namespace cipher {

#if QUELM_SIMD128_PATH
void cipher_blocks_simd128(const std::uint8_t* in, std::size_t count,
                           const std::uint8_t key[8], std::uint8_t* out);
#endif

}  // namespace cipher
