// The starred, editable pass-phrase entry at the console.
#pragma once

#include <cstdint>

namespace front {

// The most bytes an entry at a terminal keeps track of character by
// character; a larger buffer is taken byte by byte.
inline constexpr std::uint16_t ENTRY_CHARACTERS_MAX = 512;

// The entry between two keys. Until Esc or Ctrl-C the buffer holds the
// `count` bytes taken, then a zero byte.
//
// At a terminal (`characters`) a complete UTF-8 sequence is one
// character: one star, and one erase takes all its bytes; a byte that is
// not part of a complete sequence is a character of its own. Once the
// buffer is full, further keys are swallowed (no star, nothing stored)
// until Enter, Esc or Ctrl-C, so that nothing typed for the pass phrase
// is left for the shell. A character whose bytes do not all fit is not
// kept at all, and its star is erased. Elsewhere every byte is a character and the
// entry ends when the buffer is full.
struct EntryState {
    char* buffer;
    std::uint16_t size;
    std::uint16_t count;
    bool characters;
    bool swallowing;           // the buffer was full when a key came
    std::uint8_t open_needs;   // continuation bytes the open sequence lacks; 0: none open
    std::uint8_t next_low;     // the range of its next byte
    std::uint8_t next_high;
    std::uint16_t open_start;  // where the open sequence began
    std::uint8_t starts[ENTRY_CHARACTERS_MAX / 8];  // bit i: byte i begins a character
};

// What one key does: the stars to show for it now (none to three), an
// erased star, and whether the entry is over.
struct EntryStep {
    std::uint8_t stars;  // stars added
    bool erased;         // one star erased
    bool ends;
};

// Empties the buffer. False when it has no room for even one character
// (size below 2), so no key may be taken. `at_terminal`: characters and
// the limit as at a terminal (see EntryState).
bool entry_start(EntryState& state, char* buffer, std::uint16_t size, bool at_terminal = false);

// Takes one key: 0..255, or platform::TWO_PART_KEY + a second code. Pure:
// no input, no output.
EntryStep entry_take_key(EntryState& state, std::uint16_t key);

// Which prompt an entry shows: the first, or the one that asks for the
// same pass phrase again.
enum class Prompt { first, again };

// How an entry went. Only `typed` may leave a text, which may be empty
// (Enter at once).
enum class EntryEnd {
    typed,        // Enter, or the terminal's input ended: the text stands
    cancelled,    // Esc or Ctrl-C: the text is discarded
    no_terminal,  // the process has no terminal: nobody was asked, nothing shown
    not_read,     // the terminal's echo could not be turned off: said, no key read
};

// Shows the prompt on the console (the controlling terminal), takes keys
// until the entry ends and leaves the text, zero-terminated, in `buffer`;
// an empty text means that no pass phrase was entered. Keys past the
// limit, swallowed, are said after the entry: only the first N bytes were
// kept.
EntryEnd read_pass_phrase(char* buffer, std::uint16_t size, Prompt prompt = Prompt::first);

}  // namespace front
