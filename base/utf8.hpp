// UTF-8 read one character at a time, for what is shown and what is
// judged to be text (well-formed only: no overlong forms, no surrogates,
// nothing past U+10FFFF), and written.
#pragma once

#include <cstddef>

namespace base {

// The character at `at`, before `end`: its length (1 to 4) and code
// point; length 0 when the bytes there are no character. `cut`: they
// begin one, but `end` comes before its last byte.
struct Utf8Character {
    std::size_t length;
    char32_t code;
    bool cut;
};

inline Utf8Character utf8_character(const unsigned char* at, const unsigned char* end) {
    const unsigned char lead = at[0];
    if (lead < 0x80) return {1, lead, false};
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 0, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i == end) return {0, 0, true};
        const unsigned char next = at[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {0, 0, false};
        code = code << 6 | (next & 0x3Fu);
    }
    return {length, code, false};
}

// Writes the UTF-8 form of a code point, returning its length (1 to 4); a
// lone surrogate gets the three-byte form of its value.
template <class Byte>
std::size_t put_utf8(Byte* out, char32_t c) {
    constexpr unsigned char LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    const std::size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    for (std::size_t i = n - 1; i > 0; --i, c >>= 6) out[i] = static_cast<Byte>(0x80 | (c & 0x3F));
    out[0] = static_cast<Byte>(LEAD[n] | c);
    return n;
}

}  // namespace base
