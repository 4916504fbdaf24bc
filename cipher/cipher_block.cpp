/*
 * Wraps the word-based block_words for callers holding bytes, loading and storing little-endian on
 * any machine.
 */
#include "cipher/cipher_block.hpp"

#include "base/bytes.hpp"
#include "cipher/block_rounds.hpp"

namespace cipher {

using base::load_le32;
using base::store_le32;

void cipher_block(const std::uint8_t in[8], const std::uint8_t key[8],
                  std::uint8_t out[8]) {
    std::uint32_t r0, r1;
    block_words(load_le32(in), load_le32(in + 4), load_le32(key), load_le32(key + 4), r0, r1);
    // key_hash.cpp passes its chain as both key and out, so both stores must follow the loads.
    store_le32(out, r0);
    store_le32(out + 4, r1);
}

}  // namespace cipher
