#include "cipher/cipher_block.hpp"

#include "cipher/block_rounds.hpp"
#include "cipher/bytes.hpp"

namespace cipher {

void cipher_block(const std::uint8_t in[8], const std::uint8_t key[8],
                  std::uint8_t out[8]) {
    std::uint32_t w0 = load_le32(in);
    std::uint32_t w1 = load_le32(in + 4);
    std::uint32_t w2 = load_le32(key);
    std::uint32_t w3 = load_le32(key + 4);
    block_rounds(w0, w1, w2, w3);
    std::uint32_t r0 = result_word0(w0, w1, w2, w3);
    std::uint32_t r1 = result_word1(w0, w1, w2, w3);
    store_le32(out, r0);
    store_le32(out + 4, r1);
}

}  // namespace cipher
