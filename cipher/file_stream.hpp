// Encrypting and decrypting one file into a new file of the same length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher {

// Size of the buffer and of every read request. Every piece but the last
// is this long, a multiple of 8, so blocks never straddle pieces.
inline constexpr std::size_t PIECE_SIZE = 16384;

// Both return 0, or the exit status after printing its message:
// 3 out of memory, 13 input cannot be opened or read, 14 output cannot be
// created, 15 output cannot be written or flushed to disk.
int encrypt_file(const char* in_name, const char* out_name,
                 std::uint16_t pass_length, const char* pass_phrase);
int decrypt_file(const char* in_name, const char* out_name,
                 std::uint16_t pass_length, const char* pass_phrase);

}  // namespace cipher
