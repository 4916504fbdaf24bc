// The exit statuses of the program: the one list. Every operation that can
// fail prints its own message and returns one of these; its callers pass
// it on unchanged, and the entry point makes it the process's status.
#pragma once

namespace base {

enum class Status : int {
    done = 0,
    usage = 1,                // the usage text, or a word too long for its field
    out_of_memory = 3,
    no_pass_phrase = 10,
    verify_refused = 11,      // /V: a decryption's output looks like random bytes
    input_failed = 13,        // the input cannot be opened or read
    output_not_created = 14,  // the output cannot be created
    output_failed = 15,       // the output cannot be written, flushed or closed
};

inline int exit_code(Status status) { return static_cast<int>(status); }

}  // namespace base
