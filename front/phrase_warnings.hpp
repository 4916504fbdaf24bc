// Warnings about pass phrases that hold what the user most likely did not
// mean to: the file format has no check value, so a key that differs by
// one byte decrypts to garbage without a word. Both are printed whatever
// /S says, and the pass phrase keeps every byte.
#pragma once

#include <cstddef>

namespace front {

// "WARNING: key file NAME ends with a line end, which is part of the pass
// phrase." when the bytes taken end with LF (CR LF included), as `echo`
// writes them. `name` is shown as the screen may show it; "standard
// input" serves for a key read from there.
void warn_if_line_end(const char* name, const char* phrase, std::size_t length);

// "WARNING: the pass phrase begins or ends with a blank." when the first
// or last byte is a blank or a tab, as a blank after /P gives. Blanks
// inside draw nothing. Not for a typed entry, where the stars show every
// key.
void warn_if_blank_edges(const char* phrase, std::size_t length);

}  // namespace front
