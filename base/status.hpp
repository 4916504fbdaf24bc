// The exit statuses of the program: the one list. Every operation that can
// fail prints its own message and returns one of these; its callers pass
// it on unchanged, and the entry point makes it the process's status.
// The comment above each is what it means to the user: the build makes
// the manual's and README.txt's tables of statuses from them
// (cmake/messages.py).
#pragma once

namespace base {

enum class Status : int {
    // Done: the whole output is on disk under its name (for "-", handed to
    // standard output), also after the random warning without /V; and /T
    // alone, --help, --version.
    done = 0,
    // The usage text was shown: a bad switch, a third file name, no /E, /D
    // or /T, no output name; or a name or pass phrase too long.
    usage = 1,
    // Out of memory.
    out_of_memory = 3,
    // No pass phrase: none given and no terminal, a key file that cannot
    // give one (missing, unreadable, empty, bare, the input, a terminal),
    // an empty or too long QUELM_KEY, an entry cancelled, two entries that
    // differ.
    no_pass_phrase = 10,
    // /V refused a decryption that looks like random bytes.
    verify_refused = 11,
    // The input cannot be opened or read.
    input_failed = 13,
    // The output cannot be created: its name exists, it leads to a device,
    // a pipe or a socket, or the system refuses; or /E to "-" on a
    // terminal, or standard output that is the input.
    output_not_created = 14,
    // The output could not be written, flushed to disk or closed.
    output_failed = 15,
};

inline int exit_code(Status status) { return static_cast<int>(status); }

}  // namespace base
