// Encrypting and decrypting one file into a new file of the same length:
// the file loop over the cipher stream, with its progress line and its
// messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.hpp"

namespace filecrypt {

// Size of the buffer and of every read request. Every piece but the last
// is this long, a multiple of 8, so blocks never straddle pieces.
inline constexpr std::size_t PIECE_SIZE = 16384;

// Both hash the pass phrase into the key and wipe its `pass_length` bytes,
// before any file is opened; then they stream the input into the new
// output. They return done, or the status after printing its message:
// out_of_memory, input_failed (cannot be opened or read),
// output_not_created, output_failed (cannot be written or flushed to
// disk). `verbose` shows the progress line.
// Before a person is asked for a pass phrase: whether the run can go on.
// An input that cannot be opened and an output whose name is taken give
// the messages and the status the file work would give (input_failed,
// output_not_created); otherwise done. Nothing is created or read.
base::Status check_before_asking(const char* in_name, const char* out_name);

base::Status encrypt_file(const char* in_name, const char* out_name,
                          std::uint16_t pass_length, char* pass_phrase, bool verbose);
base::Status decrypt_file(const char* in_name, const char* out_name,
                          std::uint16_t pass_length, char* pass_phrase, bool verbose);

}  // namespace filecrypt
