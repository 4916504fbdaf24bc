#include "cipher/key_hash.hpp"

#include <cstring>

#include "cipher/cipher_block.hpp"
#include "cipher/constants.hpp"
#include "cipher/wipe.hpp"

namespace cipher {

KeyHashState key_hash;

namespace {

void take_byte(std::uint8_t byte) {
    key_hash.pending[key_hash.pending_count++] = byte;
    if (key_hash.pending_count == 8) {
        // A full block is compressed as soon as its eighth byte arrives.
        cipher_block(key_hash.pending, key_hash.chain, key_hash.chain);
        key_hash.pending_count = 0;
    }
}

}  // namespace

void key_hash_reset() {
    key_hash.pending_count = 0;
    key_hash.total_length = 0;
    std::memcpy(key_hash.chain, HASH_START.data(), 8);
}

void key_hash_add(const std::uint8_t* bytes, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) take_byte(bytes[i]);
    key_hash.total_length += count;
}

void key_hash_finish(std::uint8_t out[8]) {
    // The length is taken in before the fill, so trailing fill bytes in a
    // pass phrase still give another key.
    std::uint32_t length = key_hash.total_length;
    for (int shift = 0; shift < 32; shift += 8) {
        take_byte(static_cast<std::uint8_t>(length >> shift));
    }
    key_hash.total_length += 4;
    while (key_hash.pending_count < 8) {
        key_hash.pending[key_hash.pending_count++] = HASH_FILL;
    }
    cipher_block(key_hash.pending, key_hash.chain, key_hash.chain);
    std::memcpy(out, key_hash.chain, 8);
}

void key_hash_wipe() { secure_wipe(&key_hash, sizeof key_hash); }

}  // namespace cipher
