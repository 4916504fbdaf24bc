#include "cipher/stream.hpp"

#include <cstring>

#include "cipher/cipher_block.hpp"
#include "cipher/constants.hpp"
#include "cipher/wipe.hpp"

namespace cipher {

void stream_start(StreamState& state, const std::uint8_t key[8]) {
    std::memcpy(state.key, key, 8);
    std::memcpy(state.feedback, FEEDBACK_START.data(), 8);
    cipher_block(state.feedback, state.key, state.feedback);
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

}  // namespace

void encrypt_piece(StreamState& s, std::uint8_t* data, std::size_t length) {
    std::size_t head = to_block_boundary(s, length);
    encrypt_bytes(s, data, head);
    data += head;
    length -= head;
    // Whole blocks: the ciphertext just made is the next block's input.
    for (; length >= 8; data += 8, length -= 8) {
        for (int i = 0; i < 8; ++i) data[i] ^= s.feedback[i];
        cipher_block(data, s.key, s.feedback);
    }
    encrypt_bytes(s, data, length);
}

void decrypt_piece(StreamState& s, std::uint8_t* data, std::size_t length) {
    std::size_t head = to_block_boundary(s, length);
    decrypt_bytes(s, data, head);
    data += head;
    length -= head;
    for (; length >= 8; data += 8, length -= 8) {
        std::uint8_t cipher_text[8];
        std::memcpy(cipher_text, data, 8);
        for (int i = 0; i < 8; ++i) data[i] ^= s.feedback[i];
        cipher_block(cipher_text, s.key, s.feedback);
    }
    decrypt_bytes(s, data, length);
}

}  // namespace cipher
