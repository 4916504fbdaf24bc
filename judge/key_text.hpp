// What a key's bytes are as text, the slips of a person they carry, and
// the warnings those draw when the key is made. The file format has no
// check value, so a key that differs by one byte from the one meant
// decrypts to garbage without a word: these say, once, what most likely
// was not meant. The key keeps every byte whatever is said.
#pragma once

#include <cstddef>
#include <cstdint>

#include "judge/code_pages.hpp"

namespace judge {

// Where a key's bytes came from: which slips are likely, and which are
// said.
enum class KeySource : std::uint8_t {
    key_file,      // /K: raw bytes, text or not
    command_line,  // /P
    environment,   // QUELM_KEY
    prompt,        // typed at the console, a star for each character
    page_field,    // typed or pasted into the page's field, as /P takes a text
};

inline constexpr std::size_t KEY_FILE_BYTES = 256;    // a key file's first bytes are the key
inline constexpr std::size_t TYPED_BYTES_MAX = 255;   // what an entry keeps of the keys typed
inline constexpr std::size_t SHORT_PHRASE_BYTES = 6;  // fewer draw base::msg::SHORT_WARNING

// What a key file's bytes are, read as text: a key of random bytes is
// none, and draws no warning about text.
enum class KeyText : std::uint8_t {
    none,            // bytes no text has: a zero byte, a control, a byte of no UTF-8 character
    utf8,            // UTF-8 (ASCII included)
    utf8_marked,     // the same after the byte-order mark EF BB BF
    utf16le,         // UTF-16, least significant byte first, without a mark: more
    utf16be,         //   than half its characters have a zero byte
    utf16le_marked,  // after the mark FF FE
    utf16be_marked,  // after the mark FE FF
    code_page,       // not UTF-8, but words in a Windows code page (code_pages says which)
};

// The key's bytes as text and the slips it shows.
struct KeyReading {
    KeyText kind;
    char32_t first, last;     // the text's first and last characters, 0 when none
    std::uint8_t code_pages;  // kind code_page: bit 1 << CodePage for each page that reads it
    bool line_end;            // a key file's text ends with LF (CR LF included), as echo writes
    bool blanks_before_end;   // ... and a blank or a tab comes right before that line end
    bool blank_edge;          // a blank or a tab is its first or last character
    bool quoted;              // the whole of it, but for those, is in one pair of quotes
    // kind code_page: the byte values that are no part of a UTF-8
    // character, as they first come; more_odd when there are others.
    std::uint8_t odd_bytes[8];
    std::uint8_t odd_count;
    bool more_odd;
};

// Reads the key's bytes, at most KEY_FILE_BYTES (no source gives more).
// A key file is read as text (its kind); the other sources give text by
// nature, and only its edges count. `cut`: a key file may go on after
// these bytes (it gave all KEY_FILE_BYTES), so a character they end in
// the middle of counts.
KeyReading read_key(const std::uint8_t* bytes, std::size_t length, KeySource source, bool cut);

// A key file's text as UTF-8, mark dropped, in `page` where its kind is
// code_page (another page than one of code_pages gives nothing): the
// bytes a prompt would have taken for the same characters. Its length,
// at most TEXT_ROOM; 0 for kind none.
inline constexpr std::size_t TEXT_ROOM = 3 * KEY_FILE_BYTES;
std::size_t key_as_utf8(const std::uint8_t* bytes, std::size_t length, KeyText kind, CodePage page,
                        bool cut, std::uint8_t out[TEXT_ROOM]);

// Called for each warning line, in the order they are said.
using Say = void (*)(void* context, const char* line);

// The warnings the reading draws (not SHORT_WARNING, said apart after the
// source). `name`: the key file as the screen shows it.
// - A key file that is text: a byte-order mark, UTF-16 (as Notepad's
//   "UTF-8 with BOM", Windows PowerShell's > and Out-File write them), a
//   code page (as cmd's echo and Set-Content write letters beyond ASCII),
//   a line end at its end (echo), blanks before that line end (cmd's
//   "echo phrase > key"), a blank at an edge, quotes around it all
//   (cmd's echo "phrase").
// - /P, QUELM_KEY and the page's field: a blank at an edge, quotes.
// - The prompt: quotes; its stars show every key, blanks too.
void say_key_warnings(const KeyReading& reading, KeySource source, const char* name, Say say,
                      void* context);

// What a typed entry keeps of `typed`: the longest run of whole characters
// (a complete UTF-8 sequence, or else one byte) that fits in
// TYPED_BYTES_MAX bytes, as the console's entry keeps the keys.
std::size_t typed_bytes_kept(const std::uint8_t* typed, std::size_t length);

}  // namespace judge
