#include "cipher/key_hash.hpp"

#include <cstring>

#include "base/wipe.hpp"
#include "cipher/cipher_block.hpp"
#include "cipher/constants.hpp"

namespace cipher {
namespace {

void take_byte(KeyHash& hash, std::uint8_t byte) {
    hash.pending[hash.pending_count++] = byte;
    if (hash.pending_count == 8) {
        // A full block is compressed as soon as its eighth byte arrives.
        cipher_block(hash.pending, hash.chain, hash.chain);
        hash.pending_count = 0;
    }
}

}  // namespace

void key_hash_reset(KeyHash& hash) {
    hash.pending_count = 0;
    hash.total_length = 0;
    std::memcpy(hash.chain, HASH_START.data(), 8);
}

void key_hash_add(KeyHash& hash, const std::uint8_t* bytes, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) take_byte(hash, bytes[i]);
    hash.total_length += count;
}

void key_hash_finish(KeyHash& hash, std::uint8_t out[8]) {
    // The length is taken in before the fill, so trailing fill bytes in a
    // pass phrase still give another key.
    std::uint32_t length = hash.total_length;
    for (int shift = 0; shift < 32; shift += 8) {
        take_byte(hash, static_cast<std::uint8_t>(length >> shift));
    }
    hash.total_length += 4;
    while (hash.pending_count < 8) {
        hash.pending[hash.pending_count++] = HASH_FILL;
    }
    cipher_block(hash.pending, hash.chain, hash.chain);
    std::memcpy(out, hash.chain, 8);
}

void key_hash(const void* phrase, std::uint16_t length, std::uint8_t key[8]) {
    KeyHash hash;
    base::WipeOnExit<KeyHash> wipe(hash);
    key_hash_reset(hash);
    key_hash_add(hash, static_cast<const std::uint8_t*>(phrase), length);
    key_hash_finish(hash, key);
}

}  // namespace cipher
