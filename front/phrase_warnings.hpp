// Warnings about pass phrases that hold what the user most likely did not
// mean to: the file format has no check value, so a key that differs by
// one byte decrypts to garbage without a word. All are printed whatever
// /S says, and the pass phrase keeps every byte.
#pragma once

#include <cstddef>

namespace front {

// What a key file's bytes are, read as text: a key of random bytes is
// none, and draws no warning about text.
enum class KeyText {
    none,            // bytes no text has: a zero byte, a control, a byte of no UTF-8 character
    utf8,            // UTF-8 (ASCII included)
    utf8_marked,     // the same after the byte-order mark EF BB BF
    utf16le,         // UTF-16, least significant byte first, without a mark: more
    utf16be,         //   than half its characters have a zero byte
    utf16le_marked,  // after the mark FF FE
    utf16be_marked,  // after the mark FE FF
};

// The key file's text, its first and last characters (0 when none).
struct KeyFileText {
    KeyText kind;
    char32_t first;
    char32_t last;
};

// Reads the bytes taken from a key file as text. `cut`: the file may go
// on after them, so a character they end in the middle of counts.
KeyFileText read_key_file_text(const unsigned char* bytes, std::size_t length, bool cut);

// The warnings for a key file that is text (`name` as the screen may show
// it; "standard input" serves for a key read from there):
// - a byte-order mark, or UTF-16 ("WARNING: key file NAME is UTF-16 text
//   ..."), as Notepad's "UTF-8 with BOM" and Windows PowerShell's > and
//   Out-File write them;
// - "WARNING: key file NAME ends with a line end, which is part of the
//   pass phrase." when its last character is LF (CR LF included), as
//   `echo` writes it;
// - a blank or a tab as its first or last character, as below.
void warn_key_file_slips(const char* name, const char* phrase, std::size_t length, bool cut);

// "WARNING: the pass phrase begins or ends with a blank." when the first
// or last byte is a blank or a tab, as a blank after /P gives. Blanks
// inside draw nothing. Not for a typed entry, where the stars show every
// key.
void warn_if_blank_edges(const char* phrase, std::size_t length);

}  // namespace front
