// The bytes the program must make from a plain text under a pass phrase,
// computed in memory with the cipher core.
#pragma once

#include <cstdint>
#include <string>

#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"

namespace testing_support {

inline std::string encrypted_under(const std::string& phrase, const std::string& plain) {
    std::uint8_t key[8];
    cipher::key_hash(phrase.data(), static_cast<std::uint16_t>(phrase.size()), key);
    cipher::StreamState state;
    cipher::stream_start(state, key);
    std::string data = plain;
    cipher::encrypt_piece(state, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    return data;
}

inline std::string decrypted_under(const std::string& phrase, const std::string& encrypted) {
    std::uint8_t key[8];
    cipher::key_hash(phrase.data(), static_cast<std::uint16_t>(phrase.size()), key);
    cipher::StreamState state;
    cipher::stream_start(state, key);
    std::string data = encrypted;
    cipher::decrypt_piece(state, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    return data;
}

}  // namespace testing_support
