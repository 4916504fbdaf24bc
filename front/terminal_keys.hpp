// Turning the bytes a terminal sends into PC-style key codes.
//
// A terminal sends cursor and function keys as sequences that begin with
// Esc (27). The decoder takes the bytes one by one and gives the keys
// they make: an ordinary key is its code 0..255, a key without a
// character code is TWO_PART_KEY + its PC keyboard second code (Up 72,
// F1 59 ...). A lone Esc key cannot be told from the start of a sequence
// by its byte alone, so the caller reports a pause (no further byte
// within ESCAPE_WAIT_MS) with decoder_take_pause. No time is read here:
// the decoder is a pure function of the bytes and pauses it is given.
#pragma once

#include <cstdint>

#include "platform/console.hpp"

namespace front {

using platform::TWO_PART_KEY;

// How long a byte after Esc may take to count as part of a sequence.
inline constexpr int ESCAPE_WAIT_MS = 50;
// Second code for a sequence that is not recognised (an Alt combination,
// a key with Shift or Ctrl). No PC key uses it, and it is never 0, which
// would end the entered text.
inline constexpr std::uint8_t UNKNOWN_SECOND_CODE = 255;
// A NUL byte (Ctrl-@, Ctrl-Space) would read as the start of a two-part
// key; the PC keyboard gives Ctrl-@ as 0 and then 3.
inline constexpr std::uint8_t CTRL_AT_SECOND_CODE = 3;

struct KeyDecoder {
    std::uint8_t stage;        // one of the stages in terminal_keys.cpp
    std::uint8_t param_count;  // parameter bytes kept in params
    bool unusual;              // intermediate bytes or too many parameters seen
    char params[8];
};

// The keys one input gives: none while a sequence is still open, at most
// two when a byte that cannot belong to an open sequence ends it (the
// sequence as one unknown key, then the byte's own key).
struct DecodedKeys {
    std::uint8_t count;
    std::uint16_t keys[2];
};

void decoder_reset(KeyDecoder& decoder);
// True while a sequence is open: the caller should wait only
// ESCAPE_WAIT_MS for the next byte and report a pause if none comes.
bool decoder_waiting(const KeyDecoder& decoder);
DecodedKeys decoder_take_byte(KeyDecoder& decoder, std::uint8_t byte);
// No byte came within the wait (or the input ended): an open sequence is
// finished as it stands.
DecodedKeys decoder_take_pause(KeyDecoder& decoder);

}  // namespace front
