// Encrypting and decrypting one file into a new file of the same length:
// the file loop over the cipher stream, with its progress line, its
// messages, and the choice of when to read ahead on worker threads.
#pragma once

#include <cstdint>

#include "base/status.hpp"
#include "filecrypt/piece.hpp"
#include "judge/hint.hpp"
#include "platform/files.hpp"

namespace filecrypt {

// The run's input, opened once: before a person is asked for the pass
// phrase, or else when the file work begins. A pipe with a name (a FIFO)
// is opened only when the file work begins, since opening it waits for a
// writer or lets one go; standard input ("-") is open already.
struct RunInput {
    platform::FileHandle file;  // open once it was opened
    bool standard = false;      // standard input: a stream, whatever lies behind it
};

// Before a person is asked for a pass phrase: whether the run can go on.
// The input is opened (a FIFO left for later), and one that cannot be, or an
// output whose name is taken, gives the message the file work would give
// (the heading when `verbose`, then the failure) and its status
// (input_failed, output_not_created); otherwise nothing is shown and the
// result is done. Nothing is created or read.
base::Status check_before_asking(RunInput& input, Direction direction, const char* in_name,
                                 const char* out_name, bool verbose);

// What a decryption needs to name a slip after output that looks random:
// the tries made with the key (judge/hint.hpp; null, or none, for no
// hint), and the key file's name for the hint's words.
struct SlipHint {
    const judge::HintTries* tries = nullptr;
    const char* key_name = "";
};

// Both stream the input into the new output under the 8-byte `key`, which
// stays the caller's. They return done, or the status after printing its
// message: out_of_memory, input_failed (cannot be opened or read),
// output_not_created, output_failed (cannot be written or flushed to
// disk). A run that fails leaves nothing under the output's name (on
// standard output, what was sent stays sent). `verbose` shows the
// progress line (progress_line.hpp): the "Encrypting IN to OUT" heading,
// the count and the line end that closes it. A decryption whose output
// looks like random bytes ends with a warning and its benign cause, then
// the hint when one of `hint`'s tries gives clearly other output (the
// input's first bytes decrypted again, read again from a file or kept as
// a stream gave them); with `refuse_random` (/V) it fails instead
// (verify_refused), leaving nothing under the name, and sends nothing to
// standard output.
base::Status encrypt_file(RunInput& input, const char* in_name, const char* out_name,
                          const std::uint8_t key[8], bool verbose);
base::Status decrypt_file(RunInput& input, const char* in_name, const char* out_name,
                          const std::uint8_t key[8], bool verbose, bool refuse_random,
                          const SlipHint& hint = {});

}  // namespace filecrypt
