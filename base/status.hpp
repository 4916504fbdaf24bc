// The exit statuses of the program: the one list. Every operation that can
// fail prints its own message and returns one of these; its callers pass
// it on unchanged, and the entry point makes it the process's status.
// The comment above each is what it means to the user: the build makes
// the manual's and README.txt's tables of statuses from them
// (cmake/messages.py).
#pragma once

namespace base {

enum class Status : int {
    // Done: the whole output is written under its name (for -: handed to
    // standard output), also after the warning that the decrypted data
    // looks like random bytes, unless /V was given; also /T alone, --help
    // and --version.
    done = 0,
    // The usage text was shown, after a line that says why (a bad switch,
    // a third file name, no /E, /D or /T, a missing name), or a file name
    // or a /P pass phrase was too long.
    usage = 1,
    // Out of memory, whatever the limit (below what the system needs to
    // start the program at all, its loader refuses with its own message).
    out_of_memory = 3,
    // No pass phrase: none given; a key file missing, unreadable, empty,
    // the input itself or a terminal; a bare /K; an empty or too long
    // QUELM_KEY; an entry ended with Esc or Ctrl-C; the two entries of an
    // encryption differ; or no terminal to ask at.
    no_pass_phrase = 10,
    // /V refused the output: it looks like random bytes, most likely
    // under a wrong pass phrase; nothing is left under its name, and
    // nothing was sent to standard output.
    verify_refused = 11,
    // The input cannot be opened or read, or became shorter during the
    // run; nothing is left under the output's name (on standard output,
    // what was sent stays).
    input_failed = 13,
    // The output cannot be created: its name exists already or appeared
    // during the run, it leads to a device, a pipe or a socket (name it -
    // for standard output), its folder cannot be written, or - is a
    // terminal for /E; nothing is changed.
    output_not_created = 14,
    // The output could not be written, flushed to disk or closed; nothing
    // is left under its name (on standard output, what was sent stays).
    output_failed = 15,
};

inline int exit_code(Status status) { return static_cast<int>(status); }

}  // namespace base
