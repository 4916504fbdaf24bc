// The keyed 64-bit block function: eight rounds of data-dependent
// rotations, additions, exclusive ors and one multiplication per round,
// on four 32-bit words. Forward direction only; cipher feedback needs no
// inverse.
#pragma once

#include <cstdint>

namespace cipher {

using Block = std::uint8_t[8];

// out = E_key(in). `out` may be the very block passed as `in` or `key`:
// all sixteen input bytes are loaded before any byte of `out` is written.
void cipher_block(const std::uint8_t in[8], const std::uint8_t key[8],
                  std::uint8_t out[8]);

}  // namespace cipher
