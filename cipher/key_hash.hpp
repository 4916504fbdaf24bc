// The pass-phrase hash: an iterated hash on the block function that turns
// a pass phrase of any length into the 8-byte key. One process-wide state.
#pragma once

#include <cstdint>

namespace cipher {

struct KeyHashState {
    std::uint8_t chain[8];         // chaining value; the key after finishing
    std::uint8_t pending[8];       // the block being collected
    std::uint32_t total_length;    // bytes added since the reset, mod 2^32
    std::uint16_t pending_count;   // 0..7 while collecting, 8 when finished
};

extern KeyHashState key_hash;

// Starts a new hash.
void key_hash_reset();
// Takes in `count` bytes, any values, no terminator looked for.
void key_hash_add(const std::uint8_t* bytes, std::uint16_t count);
// Ends the hash and writes the key to `out`.
void key_hash_finish(std::uint8_t out[8]);

// Clears the whole state once the key has been taken.
void key_hash_wipe();

}  // namespace cipher
