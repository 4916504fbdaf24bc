// The starred, editable pass-phrase entry at the console.
#pragma once

#include <cstdint>

namespace front {

// The entry between two keys. Until Esc or Ctrl-C the buffer holds the
// `count` characters taken, then a zero byte.
struct EntryState {
    char* buffer;
    std::uint16_t size;
    std::uint16_t count;
};

// What one key does: the text to show for it now ("", "*" or "\b \b") and
// whether the entry is over.
struct EntryStep {
    const char* echo;
    bool ends;
};

// Empties the buffer. False when it has no room for even one character
// (size below 2), so no key may be taken.
bool entry_start(EntryState& state, char* buffer, std::uint16_t size);

// Takes one key: 0..255, or platform::TWO_PART_KEY + a second code. Pure:
// no input, no output.
EntryStep entry_take_key(EntryState& state, std::uint16_t key);

// Which prompt an entry shows: the first, or the one that asks for the
// same pass phrase again.
enum class Prompt { first, again };

// How an entry went.
struct EntryEnd {
    bool at_terminal;  // the keys came from a terminal, where a person can be asked again
    bool taken;        // keys were read and the entry was not discarded (Esc, Ctrl-C)
};

// Shows the prompt on the console (the controlling terminal, or standard
// output for a process that has none), takes keys until the entry ends and
// leaves the text, zero-terminated, in `buffer`; an empty text means that
// no pass phrase was entered. `input_name` is the file the run reads:
// standard input that is that file is never read as keys, and then not
// even the prompt is shown.
EntryEnd read_pass_phrase(char* buffer, std::uint16_t size, const char* input_name,
                          Prompt prompt = Prompt::first);

}  // namespace front
