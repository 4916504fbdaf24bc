// The pass-phrase hash: an iterated hash on the block function that turns
// a pass phrase of any length into the 8-byte key. The caller owns the
// context; most callers want the one-call form.
#pragma once

#include <cstdint>

namespace cipher {

struct KeyHash {
    std::uint8_t chain[8];         // chaining value; the key after finishing
    std::uint8_t pending[8];       // the block being collected
    std::uint32_t total_length;    // bytes added since the reset, mod 2^32
    std::uint16_t pending_count;   // 0..7 while collecting, 8 when finished
};

// Starts a new hash.
void key_hash_reset(KeyHash& hash);
// Takes in `count` bytes, any values, no terminator looked for.
void key_hash_add(KeyHash& hash, const std::uint8_t* bytes, std::uint16_t count);
// Ends the hash and writes the key to `out`.
void key_hash_finish(KeyHash& hash, std::uint8_t out[8]);

// Reset, add, finish on a context of its own, which is wiped before it
// returns: the key of `length` bytes of `phrase`.
void key_hash(const void* phrase, std::uint16_t length, std::uint8_t key[8]);

}  // namespace cipher
