// Text as Windows hands it over: UTF-16, and a command line each program
// splits itself; inside, every text is UTF-8. Pure functions over code
// units, tested on every system (`Unit`: wchar_t, char16_t in the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.hpp"

namespace platform {

// UTF-8 bytes a text of `length` UTF-16 units needs at most: 3 per unit
// (a surrogate pair is 2 units and 4 bytes).
inline constexpr std::size_t UTF8_PER_UNIT = 3;

// The code point that starts at units[*at] (a surrogate pair counts as
// one); moves *at past it.
template <class Unit>
std::uint32_t take_utf16(const Unit* units, std::size_t length, std::size_t& at) {
    auto unit = [&](std::size_t i) { return static_cast<std::uint32_t>(units[i]) & 0xFFFF; };
    std::uint32_t c = unit(at++);
    if (c >= 0xD800 && c < 0xDC00 && at < length) {
        std::uint32_t low = unit(at);
        if (low >= 0xDC00 && low < 0xE000) {
            ++at;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return c;
}

// Writes the UTF-8 form of `length` units to `out` (room for UTF8_PER_UNIT
// * length bytes, no zero byte added); returns its length. A lone
// surrogate, which a Windows name may hold, gets the three-byte form of
// its value, so that converting back gives the very same units.
template <class Unit>
std::size_t utf8_from_utf16(const Unit* units, std::size_t length, char* out) {
    std::size_t written = 0;
    for (std::size_t at = 0; at < length;) {
        written += base::put_utf8(out + written, static_cast<char32_t>(take_utf16(units, length, at)));
    }
    return written;
}

// The UTF-16 units of UTF-8 bytes, one by one to put(unit), so that a
// caller may gather them without allocating: the three-byte forms of
// surrogates as the lone units they stand for, each byte of no well-formed
// sequence as U+FFFD.
template <class Unit, class Put>
void put_utf16_of_utf8(const char* text, std::size_t length, Put put) {
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = at + length;
    while (at < end) {
        base::Utf8Character c = base::utf8_character(at, end);
        // A surrogate's form: ED, then A0 to BF, then a continuation byte.
        if (c.length == 0 && at[0] == 0xED && end - at >= 3 && (at[1] & 0xE0) == 0xA0 &&
            (at[2] & 0xC0) == 0x80) {
            const auto surrogate = 0xD000u | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
            c = base::Utf8Character{3, static_cast<char32_t>(surrogate), false};
        }
        const std::uint32_t code = c.length == 0 ? 0xFFFD : c.code;
        if (code >= 0x10000) {
            put(static_cast<Unit>(0xD800 + ((code - 0x10000) >> 10)));
            put(static_cast<Unit>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<Unit>(code));
        }
        at += c.length == 0 ? 1 : c.length;
    }
}

// The UTF-16 form of UTF-8 bytes, as put_utf16_of_utf8 gives it.
template <class Unit>
std::basic_string<Unit> utf16_from_utf8(const char* text, std::size_t length) {
    std::basic_string<Unit> out;
    out.reserve(length);
    put_utf16_of_utf8<Unit>(text, length, [&](Unit unit) { out.push_back(unit); });
    return out;
}

// Splits a command line the console's way: blanks and tabs separate words;
// a run in double quotes is one word that keeps its blanks (also empty, and
// to the line's end without its closing quote); a double quote also ends a
// word in progress; nothing else, the backslash included, means anything.
// The words' UTF-8 forms, each with a zero byte, go one after another into
// `text`, their starts into `words` and, unless null, where each begins in
// `line` (its quote included) into `offsets`. Room enough: `text` of
// (UTF8_PER_UNIT + 1) * length + 1 bytes, `words` and `offsets` of length
// + 1 entries. Returns the number of words, the program's name first.
template <class Unit>
std::size_t split_command_line(const Unit* line, std::size_t length, char* text, char** words,
                               std::size_t* offsets = nullptr) {
    auto is_blank = [](Unit u) { return u == Unit(' ') || u == Unit('\t'); };
    std::size_t count = 0;
    std::size_t at = 0;
    char* out = text;
    while (at < length) {
        if (is_blank(line[at])) {
            ++at;
            continue;
        }
        if (offsets != nullptr) offsets[count] = at;
        words[count++] = out;
        const bool quoted = line[at] == Unit('"');
        if (quoted) ++at;
        std::size_t end = at;
        while (end < length && line[end] != Unit('"') && (quoted || !is_blank(line[end]))) ++end;
        out += utf8_from_utf16(line + at, end - at, out);
        at = quoted && end < length ? end + 1 : end;
        *out++ = '\0';
    }
    return count;
}

}  // namespace platform
