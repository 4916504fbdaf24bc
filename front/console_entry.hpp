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

// Shows the prompt, takes keys from the console until the entry ends and
// leaves the text, zero-terminated, in `buffer`; an empty text means that
// no pass phrase was entered.
void read_pass_phrase(char* buffer, std::uint16_t size);

}  // namespace front
