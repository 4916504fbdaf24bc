// A piece en- or decrypted in memory under a pass phrase, as a run of the
// program would from its start: the benchmarks over real files use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"

namespace bench {

inline void transform(const std::string& phrase, std::vector<std::uint8_t>& data, bool encrypt) {
    std::uint8_t key[8];
    cipher::key_hash(phrase.data(), static_cast<std::uint16_t>(phrase.size()), key);
    cipher::StreamState state;
    cipher::stream_start(state, key);
    (encrypt ? cipher::encrypt_piece : cipher::decrypt_piece)(state, data.data(), data.size());
}

}  // namespace bench
