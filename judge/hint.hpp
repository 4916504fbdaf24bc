// The hint after a decryption whose output looks random: the keys that the
// likely slips of the key's source would have given instead are made when
// the key is made (while the pass phrase is still there), and tried only
// after the judgement, on the input's first bytes, each decrypted anew.
// The first whose output is clearly not random (judge_clearly_not_random,
// far stronger than the judgement's own sign) is named in one line that
// says what to change. A hint never changes the key or a byte of output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/stream.hpp"
#include "judge/code_pages.hpp"
#include "judge/key_text.hpp"
#include "judge/line.hpp"
#include "judge/looks_random.hpp"

namespace judge {

// What a try changes in the key as it was given.
enum class ReadAs : std::uint8_t { as_is, without_mark, from_utf16, from_code_page };
enum class End : std::uint8_t { kept, without_line_end, without_blanks };

struct Slip {
    ReadAs read;      // a key file's text as UTF-8, the way a prompt takes it
    CodePage page;    // for from_code_page
    End end;          // a key file's final line end, and the blanks before it (or at its end)
    bool line_end;    // without_blanks: there was a line end after them
    bool trimmed;     // the blanks at its edges left out
    bool unquoted;    // the pair of quotes around it all left out
    bool case_turned; // every letter in the other case, as Caps Lock gives
};

struct HintTry {
    std::uint8_t key[8];
    Slip slip;
};

// Key material: kept with the key, locked in memory, and wiped with it.
struct HintTries {
    KeySource source;
    std::uint8_t count;
    HintTry tries[HINT_TRIES_MAX];
};

// The tries for a key of `length` bytes from `source` (`cut` as for
// read_key), most likely first, each a key other than the key given:
// - a key file that is text: without its final line end (LF or CR LF),
//   also without the blanks before it (or at its end), without one pair
//   of quotes around it all; and, with or without those, a UTF-8 mark
//   dropped, UTF-16 or a code page (each that reads it) as UTF-8;
// - /P, QUELM_KEY and the page's field: without the blanks at its edges,
//   without one pair of quotes, with the case of every letter turned;
// - the prompt: with the case of every letter turned.
// A key file of bytes no text has gets none.
void hint_prepare(HintTries& tries, const std::uint8_t* bytes, std::size_t length,
                  KeySource source, bool cut);

// Decrypts `ciphertext`, the input's first `length` bytes (those the
// judgement saw, at most JUDGE_SPAN), under each try in turn, a piece of
// `scratch_size` bytes of `scratch` at a time, in `stream` and `judge`
// (the caller's, locked and wiped: under the right try they hold plain
// text). The index of the first whose output is clearly not random, or -1.
int hint_find(const HintTries& tries, const std::uint8_t* ciphertext, std::size_t length,
              std::uint8_t* scratch, std::size_t scratch_size, cipher::StreamState& stream,
              RandomJudge& judge);

// The line that names the slip of tries.tries[found]: "HINT: ..." with
// what to change; `name`, the key file as the screen shows it.
void hint_line(const HintTries& tries, int found, const char* name, Line& line);

}  // namespace judge
