#include "cipher/stream.hpp"

#include <cstring>

#include "base/bytes.hpp"
#include "base/wipe.hpp"
#include "cipher/block_many.hpp"
#include "cipher/block_rounds.hpp"
#include "cipher/cipher_block.hpp"
#include "cipher/constants.hpp"

namespace cipher {

using base::load_le32;
using base::secure_wipe;
using base::store_le32;

void stream_start(StreamState& state, const std::uint8_t key[8]) {
    stream_resume(state, key, FEEDBACK_START.data());
}

void stream_resume(StreamState& state, const std::uint8_t key[8],
                   const std::uint8_t last_block[8]) {
    if (state.key != key) std::memcpy(state.key, key, 8);
    cipher_block(last_block, state.key, state.feedback);
    std::memset(state.last_cipher, 0, 8);
    state.feedback_pos = 0;
}

void stream_wipe(StreamState& state) { secure_wipe(&state, sizeof state); }

namespace {

// Byte at a time, for the ends of a piece that do not fill a block.
void encrypt_bytes(StreamState& s, std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        data[i] ^= s.feedback[s.feedback_pos];
        s.last_cipher[s.feedback_pos] = data[i];
        if (++s.feedback_pos == 8) {
            s.feedback_pos = 0;
            cipher_block(s.last_cipher, s.key, s.feedback);
        }
    }
}

void decrypt_bytes(StreamState& s, std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        s.last_cipher[s.feedback_pos] = data[i];
        data[i] ^= s.feedback[s.feedback_pos];
        if (++s.feedback_pos == 8) {
            s.feedback_pos = 0;
            cipher_block(s.last_cipher, s.key, s.feedback);
        }
    }
}

std::size_t to_block_boundary(const StreamState& s, std::size_t length) {
    if (s.feedback_pos == 0) return 0;
    std::size_t rest = 8 - s.feedback_pos;
    return rest < length ? rest : length;
}

// Whole blocks of encryption: one chain, each keystream block made from
// the ciphertext just written. The feedback stays in registers from block
// to block, so the chain is the block function and one exclusive or.
void encrypt_blocks(StreamState& s, std::uint8_t* data, std::size_t blocks) {
    const std::uint32_t k0 = load_le32(s.key);
    const std::uint32_t k1 = load_le32(s.key + 4);
    std::uint32_t f0 = load_le32(s.feedback);
    std::uint32_t f1 = load_le32(s.feedback + 4);
    for (; blocks > 0; --blocks, data += 8) {
        std::uint32_t c0 = load_le32(data) ^ f0;
        std::uint32_t c1 = load_le32(data + 4) ^ f1;
        // The two words stay in general registers: packed into one vector
        // for the exclusive or and the store (g++ does that unasked), they
        // would cross between register files twice a block, on the chain.
        __asm__("" : "+r"(c0), "+r"(c1));
        store_le32(data, c0);
        store_le32(data + 4, c1);
        block_words(c0, c1, k0, k1, f0, f1);
    }
    store_le32(s.feedback, f0);
    store_le32(s.feedback + 4, f1);
}

// Exclusive or of whole 8-byte blocks, as one 64-bit word: the byte order
// of the word plays no part.
inline void xor_block(std::uint8_t* data, const std::uint8_t* keystream) {
    std::uint64_t d, k;
    std::memcpy(&d, data, 8);
    std::memcpy(&k, keystream, 8);
    d ^= k;
    std::memcpy(data, &d, 8);
}

// Whole blocks of decryption: the keystream for block i is E(ciphertext
// block i-1), all of it known before any block is decrypted, so a run of
// blocks goes through cipher_blocks in one call.
void decrypt_blocks(StreamState& s, std::uint8_t* data, std::size_t blocks) {
    std::uint8_t* next = s.keystream;  // next[i] = E(ciphertext block i)
    while (blocks > 0) {
        std::size_t n = blocks < KEYSTREAM_BLOCKS ? blocks : KEYSTREAM_BLOCKS;
        cipher_blocks(data, n, s.key, next);
        xor_block(data, s.feedback);
        for (std::size_t i = 1; i < n; ++i) xor_block(data + 8 * i, next + 8 * (i - 1));
        std::memcpy(s.feedback, next + 8 * (n - 1), 8);
        data += 8 * n;
        blocks -= n;
    }
}

}  // namespace

void encrypt_piece(StreamState& s, std::uint8_t* data, std::size_t length) {
    std::size_t head = to_block_boundary(s, length);
    encrypt_bytes(s, data, head);
    data += head;
    length -= head;
    encrypt_blocks(s, data, length / 8);
    data += length / 8 * 8;
    encrypt_bytes(s, data, length % 8);
}

void decrypt_piece(StreamState& s, std::uint8_t* data, std::size_t length) {
    std::size_t head = to_block_boundary(s, length);
    decrypt_bytes(s, data, head);
    data += head;
    length -= head;
    decrypt_blocks(s, data, length / 8);
    data += length / 8 * 8;
    decrypt_bytes(s, data, length % 8);
}

}  // namespace cipher
