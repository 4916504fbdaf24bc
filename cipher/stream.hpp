// Cipher feedback with a full 8-byte feedback over one continuous byte
// stream. The state carries over between calls, so a stream cut into
// pieces of any sizes gives the same bytes as one pass over the whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher {

// Blocks of keystream decryption makes at once.
inline constexpr std::size_t KEYSTREAM_BLOCKS = 128;

// All of it is key material: whoever owns one keeps it where the key may
// be (locked memory) and wipes it with stream_wipe.
struct StreamState {
    std::uint8_t key[8];
    std::uint8_t feedback[8];     // the current keystream block
    std::uint8_t last_cipher[8];  // ciphertext of the block in progress
    unsigned feedback_pos;        // next keystream byte, 0..7
    // Decryption's keystream for the blocks in hand, kept here rather than
    // on the stack of whichever thread decrypts.
    std::uint8_t keystream[KEYSTREAM_BLOCKS * 8];
};

// feedback = E(FEEDBACK_START), feedback_pos = 0.
void stream_start(StreamState& state, const std::uint8_t key[8]);

// The state just after the whole ciphertext block `last_block`:
// feedback = E(last_block), feedback_pos = 0. Decryption can start here
// at any block boundary, since it needs no more of what went before.
void stream_resume(StreamState& state, const std::uint8_t key[8],
                   const std::uint8_t last_block[8]);

// Transform `length` bytes in place.
void encrypt_piece(StreamState& state, std::uint8_t* data, std::size_t length);
void decrypt_piece(StreamState& state, std::uint8_t* data, std::size_t length);

void stream_wipe(StreamState& state);

}  // namespace cipher
