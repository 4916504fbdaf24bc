#include "judge/key_text.hpp"

#include <initializer_list>

#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "base/wipe.hpp"
#include "judge/line.hpp"

namespace judge {
namespace {

using namespace base::msg;

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
bool is_quote(std::uint8_t c) { return c == '"' || c == '\''; }

// A character text holds: no control but the tab and the line ends.
bool is_text(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F) ||
           (c > 0x9F && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
}

struct Reading {
    bool text;
    char32_t first, last;
    std::size_t characters, narrow;  // narrow: UTF-16 characters below U+0100
};

Reading read_utf8(const std::uint8_t* at, const std::uint8_t* end, bool cut) {
    Reading r{true, 0, 0, 0, 0};
    while (at < end) {
        base::Utf8Character c = base::utf8_character(at, end);
        if (c.length == 0) {
            // A character the cut ends in the middle of is still text.
            r.text = c.cut && cut;
            return r;
        }
        if (!is_text(c.code)) {
            r.text = false;
            return r;
        }
        if (r.characters++ == 0) r.first = c.code;
        r.last = c.code;
        at += c.length;
    }
    return r;
}

char32_t unit_at(const std::uint8_t* p, bool little) {
    return little ? char32_t(p[0] | p[1] << 8) : char32_t(p[0] << 8 | p[1]);
}

// Each character in turn to `take(code)`; false when the bytes are no
// UTF-16 text.
template <class Take>
bool each_utf16(const std::uint8_t* at, const std::uint8_t* end, bool little, bool cut, Take take) {
    if ((end - at) % 2 != 0) return false;
    while (at < end) {
        char32_t code = unit_at(at, little);
        at += 2;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // The first half of a pair the cut ends in the middle of.
            if (at == end) return cut;
            const char32_t low = unit_at(at, little);
            at += 2;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10 | (low - 0xDC00));
        }
        if (!is_text(code)) return false;
        take(code);
    }
    return true;
}

Reading read_utf16(const std::uint8_t* at, const std::uint8_t* end, bool little, bool cut) {
    Reading r{true, 0, 0, 0, 0};
    r.text = each_utf16(at, end, little, cut, [&r](char32_t code) {
        if (r.characters++ == 0) r.first = code;
        r.last = code;
        if (code < 0x100) ++r.narrow;
    });
    return r;
}

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_letter(char32_t c) { return is_ascii_letter(c) || is_latin_letter(c); }
bool is_capital(char32_t c) { return (c >= 'A' && c <= 'Z') || is_latin_capital(c); }

// The bytes without a final line end (LF or CR LF).
std::size_t without_line_end(const std::uint8_t* bytes, std::size_t length) {
    if (length == 0 || bytes[length - 1] != '\n') return length;
    return length >= 2 && bytes[length - 2] == '\r' ? length - 2 : length - 1;
}

// What prose holds beside letters: blanks, digits and its punctuation.
bool is_prose(char32_t c) {
    return c == ' ' || (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ';' || c == ':' ||
           c == '!' || c == '?' || c == '\'' || c == '"' || c == '-' || c == '(' || c == ')' ||
           c == '&';
}

// Whether the bytes are words in `page`, as a person writes them, which
// random bytes seldom are (bench/key_warnings.py): nothing but letters and
// prose (no control but the line end at the end), every byte beyond ASCII
// a letter, at least twice as many ASCII letters as those, letters and
// blanks more than three quarters of it all, and no capital after a small
// letter in a word unless the word is all capitals.
bool reads_in_code_page(const std::uint8_t* bytes, std::size_t length, CodePage page) {
    const std::size_t body = without_line_end(bytes, length);
    std::size_t high = 0, ascii_letters = 0, letters_and_blanks = 0;
    std::size_t word_letters = 0, word_capitals = 0, later_capitals = 0;
    auto end_word = [&] {
        const bool all_capitals = word_capitals == word_letters;
        const bool fits = later_capitals == 0 || all_capitals;
        word_letters = word_capitals = later_capitals = 0;
        return fits;
    };
    for (std::size_t i = 0; i < body; ++i) {
        const char32_t c = code_page_character(page, bytes[i]);
        if (bytes[i] >= 0x80) {
            if (!is_latin_letter(c)) return false;
            ++high;
        } else if (!is_ascii_letter(c) && !is_prose(c)) {
            return false;
        }
        if (is_ascii_letter(c)) ++ascii_letters;
        if (is_letter(c) || c == ' ') ++letters_and_blanks;
        if (is_letter(c)) {
            if (is_capital(c)) {
                ++word_capitals;
                if (word_letters > 0) ++later_capitals;
            }
            ++word_letters;
        } else if (!end_word()) {
            return false;
        }
    }
    return end_word() && high > 0 && ascii_letters >= 2 * high &&
           4 * letters_and_blanks > 3 * body;
}

// What UTF-16 text the bytes are: its order and mark, or none.
KeyText utf16_kind(const std::uint8_t* bytes, std::size_t length, bool cut) {
    const std::uint8_t* end = bytes + length;
    auto begins = [&](std::uint8_t a, std::uint8_t b) {
        return length >= 2 && bytes[0] == a && bytes[1] == b;
    };
    for (bool little : {true, false}) {
        if (!begins(little ? 0xFF : 0xFE, little ? 0xFE : 0xFF)) continue;
        // Random bytes begin so once in 32768 keys, and their units are
        // most often text: what a person wrote has mostly characters below
        // U+0100, or ends with the line end PowerShell adds.
        Reading r = read_utf16(bytes + 2, end, little, cut);
        if (r.text && (r.narrow * 2 > r.characters || r.last == '\n' || r.characters == 0)) {
            return little ? KeyText::utf16le_marked : KeyText::utf16be_marked;
        }
    }
    return KeyText::none;
}

KeyText unmarked_utf16_kind(const std::uint8_t* bytes, std::size_t length, bool cut) {
    // Without a mark, UTF-16 is told from bytes by its zero bytes: random
    // bytes seldom have one in every other place.
    for (bool little : {true, false}) {
        Reading wide = read_utf16(bytes, bytes + length, little, cut);
        if (wide.text && wide.characters >= 2 && wide.narrow * 2 > wide.characters) {
            return little ? KeyText::utf16le : KeyText::utf16be;
        }
    }
    return KeyText::none;
}

KeyText key_file_kind(const std::uint8_t* bytes, std::size_t length, bool cut,
                      std::uint8_t& code_pages) {
    code_pages = 0;
    const std::uint8_t* end = bytes + length;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF &&
        read_utf8(bytes + 3, end, cut).text) {
        return KeyText::utf8_marked;
    }
    if (KeyText marked = utf16_kind(bytes, length, cut); marked != KeyText::none) return marked;
    if (read_utf8(bytes, end, cut).text) return KeyText::utf8;
    if (KeyText wide = unmarked_utf16_kind(bytes, length, cut); wide != KeyText::none) return wide;
    for (CodePage page : CODE_PAGES) {
        if (reads_in_code_page(bytes, length, page)) {
            code_pages = static_cast<std::uint8_t>(code_pages | 1u << unsigned(page));
        }
    }
    return code_pages != 0 ? KeyText::code_page : KeyText::none;
}

// The text's shape, from its UTF-8 form.
void read_shape(const std::uint8_t* text, std::size_t length, bool key_file, KeyReading& r) {
    std::size_t body = length;
    if (key_file) {
        body = without_line_end(text, length);
        r.line_end = body != length;
        r.blanks_before_end = r.line_end && body > 0 && is_blank(text[body - 1]);
    }
    std::size_t from = 0, to = body;
    while (from < to && is_blank(text[from])) ++from;
    while (to > from && is_blank(text[to - 1])) --to;
    r.quoted = to - from >= 3 && is_quote(text[from]) && text[to - 1] == text[from];
}

void note_odd_bytes(const std::uint8_t* bytes, std::size_t length, KeyReading& r) {
    const std::uint8_t* at = bytes;
    const std::uint8_t* end = bytes + length;
    while (at < end) {
        base::Utf8Character c = base::utf8_character(at, end);
        if (c.length > 0) {
            at += c.length;
            continue;
        }
        bool seen = false;
        for (std::size_t i = 0; i < r.odd_count; ++i) seen = seen || r.odd_bytes[i] == *at;
        if (!seen && r.odd_count < sizeof r.odd_bytes) {
            r.odd_bytes[r.odd_count++] = *at;
        } else if (!seen) {
            r.more_odd = true;
        }
        ++at;
    }
}

}  // namespace

std::size_t key_as_utf8(const std::uint8_t* bytes, std::size_t length, KeyText kind, CodePage page,
                        bool cut, std::uint8_t out[TEXT_ROOM]) {
    std::size_t n = 0;
    if (length > KEY_FILE_BYTES) length = KEY_FILE_BYTES;
    switch (kind) {
        case KeyText::none:
            return 0;
        case KeyText::utf8:
            for (std::size_t i = 0; i < length; ++i) out[n++] = bytes[i];
            return n;
        case KeyText::utf8_marked:
            for (std::size_t i = 3; i < length; ++i) out[n++] = bytes[i];
            return n;
        case KeyText::utf16le:
        case KeyText::utf16be:
        case KeyText::utf16le_marked:
        case KeyText::utf16be_marked: {
            const bool little = kind == KeyText::utf16le || kind == KeyText::utf16le_marked;
            const std::size_t skip = kind == KeyText::utf16le || kind == KeyText::utf16be ? 0 : 2;
            // Each unit of two bytes gives at most three, a pair of four
            // bytes four: the text fits in TEXT_ROOM.
            each_utf16(bytes + skip, bytes + length, little, cut,
                       [&](char32_t code) { n += base::put_utf8(out + n, code); });
            return n;
        }
        case KeyText::code_page:
            if (!reads_in_code_page(bytes, length, page)) return 0;
            for (std::size_t i = 0; i < length; ++i) {
                n += base::put_utf8(out + n, code_page_character(page, bytes[i]));
            }
            return n;
    }
    return 0;
}

KeyReading read_key(const std::uint8_t* bytes, std::size_t length, KeySource source, bool cut) {
    KeyReading r{};
    if (length > KEY_FILE_BYTES) length = KEY_FILE_BYTES;  // no source gives more
    if (source != KeySource::key_file) {
        r.kind = read_utf8(bytes, bytes + length, false).text ? KeyText::utf8 : KeyText::none;
        if (length > 0) {
            r.first = bytes[0];
            r.last = bytes[length - 1];
        }
        // Every key shows as a star at the prompt, blanks too.
        r.blank_edge = source != KeySource::prompt && (is_blank(r.first) || is_blank(r.last));
        read_shape(bytes, length, false, r);
        return r;
    }
    r.kind = key_file_kind(bytes, length, cut, r.code_pages);
    if (r.kind == KeyText::none) return r;
    CodePage page = CodePage::windows_1252;
    for (CodePage p : CODE_PAGES) {
        if (r.code_pages & 1u << unsigned(p)) {
            page = p;
            break;
        }
    }
    std::uint8_t text[TEXT_ROOM];
    const std::size_t n = key_as_utf8(bytes, length, r.kind, page, cut, text);
    const Reading chars = read_utf8(text, text + n, true);
    r.first = chars.first;
    r.last = chars.last;
    r.blank_edge = is_blank(r.first) || is_blank(r.last);
    read_shape(text, n, true, r);
    base::secure_wipe(text, sizeof text);
    if (r.kind == KeyText::code_page) note_odd_bytes(bytes, length, r);
    return r;
}

void say_key_warnings(const KeyReading& r, KeySource source, const char* name, Say say,
                      void* context) {
    auto named = [&](const char* format) {
        Line line;
        say(context, line.fill(format, {name}).text);
    };
    if (source == KeySource::key_file) {
        switch (r.kind) {
            case KeyText::none:
                return;
            case KeyText::utf8:
                break;
            case KeyText::utf8_marked:
                named(UTF8_MARK_WARNING);
                break;
            case KeyText::utf16le_marked:
                named(UTF16LE_MARK_WARNING);
                break;
            case KeyText::utf16be_marked:
                named(UTF16BE_MARK_WARNING);
                break;
            case KeyText::utf16le:
            case KeyText::utf16be:
                named(UTF16_WARNING);
                break;
            case KeyText::code_page: {
                Line odd;
                for (std::size_t i = 0; i < r.odd_count; ++i) {
                    if (i > 0) odd.add(" ");
                    odd.add_hex(r.odd_bytes[i]);
                }
                if (r.more_odd) odd.add(" ...");
                Line pages;
                for (CodePage page : CODE_PAGES) {
                    if (!(r.code_pages & 1u << unsigned(page))) continue;
                    if (pages.length > 0) pages.add(" or ");
                    pages.add_number(code_page_number(page));
                }
                Line line;
                say(context, line.fill(CODE_PAGE_WARNING, {name, odd.text, pages.text}).text);
                break;
            }
        }
        if (r.line_end) named(LINE_END_WARNING);
        if (r.blanks_before_end) named(BLANKS_BEFORE_END_WARNING);
    }
    if (r.blank_edge) say(context, BLANK_EDGE_WARNING);
    if (r.quoted) say(context, QUOTES_WARNING);
}

std::size_t typed_bytes_kept(const std::uint8_t* typed, std::size_t length) {
    std::size_t kept = 0;
    while (kept < length) {
        base::Utf8Character c = base::utf8_character(typed + kept, typed + length);
        const std::size_t size = c.length > 0 ? c.length : 1;
        if (kept + size > TYPED_BYTES_MAX) break;
        kept += size;
    }
    return kept;
}

}  // namespace judge
