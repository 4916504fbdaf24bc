#include "front/phrase_warnings.hpp"

#include <initializer_list>

#include "base/utf8.hpp"
#include "platform/screen.hpp"

namespace front {
namespace {

constexpr char BLANK_WARNING[] = "WARNING: the pass phrase begins or ends with a blank.";

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }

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

Reading read_utf8(const unsigned char* at, const unsigned char* end, bool cut) {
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

Reading read_utf16(const unsigned char* at, const unsigned char* end, bool little, bool cut) {
    Reading r{(end - at) % 2 == 0, 0, 0, 0, 0};
    auto unit = [little](const unsigned char* p) -> char32_t {
        return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
    };
    while (r.text && at < end) {
        char32_t code = unit(at);
        at += 2;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (at == end) {
                // The first half of a pair the cut ends in the middle of.
                r.text = cut;
                break;
            }
            char32_t low = unit(at);
            at += 2;
            if (low < 0xDC00 || low > 0xDFFF) {
                r.text = false;
                break;
            }
            code = 0x10000 + ((code - 0xD800) << 10 | (low - 0xDC00));
        }
        if (!is_text(code)) {
            r.text = false;
            break;
        }
        if (r.characters++ == 0) r.first = code;
        r.last = code;
        if (code < 0x100) ++r.narrow;
    }
    return r;
}

KeyFileText as_kind(KeyText kind, const Reading& r) { return {kind, r.first, r.last}; }

void warn(const char* format, const char* name) {
    platform::err_format(format, platform::ShownName(name, platform::Stream::err).text());
}

}  // namespace

KeyFileText read_key_file_text(const unsigned char* bytes, std::size_t length, bool cut) {
    const unsigned char* end = bytes + length;
    auto begins = [&](unsigned char a, unsigned char b) {
        return length >= 2 && bytes[0] == a && bytes[1] == b;
    };
    if (length >= 3 && begins(0xEF, 0xBB) && bytes[2] == 0xBF) {
        Reading r = read_utf8(bytes + 3, end, cut);
        if (r.text) return as_kind(KeyText::utf8_marked, r);
    }
    for (bool little : {true, false}) {
        if (!begins(little ? 0xFF : 0xFE, little ? 0xFE : 0xFF)) continue;
        // Random bytes begin so once in 32768 keys, and their units are
        // most often text: what a person wrote has mostly characters below
        // U+0100, or ends with the line end PowerShell adds.
        Reading r = read_utf16(bytes + 2, end, little, cut);
        if (r.text && (r.narrow * 2 > r.characters || r.last == '\n' || r.characters == 0)) {
            return as_kind(little ? KeyText::utf16le_marked : KeyText::utf16be_marked, r);
        }
    }
    Reading r = read_utf8(bytes, end, cut);
    if (r.text) return as_kind(KeyText::utf8, r);
    // Without a mark, UTF-16 is told from bytes by its zero bytes: random
    // bytes seldom have one in every other place.
    for (bool little : {true, false}) {
        Reading wide = read_utf16(bytes, end, little, cut);
        if (wide.text && wide.characters >= 2 && wide.narrow * 2 > wide.characters) {
            return as_kind(little ? KeyText::utf16le : KeyText::utf16be, wide);
        }
    }
    return {KeyText::none, 0, 0};
}

void warn_key_file_slips(const char* name, const char* phrase, std::size_t length, bool cut) {
    const KeyFileText text =
        read_key_file_text(reinterpret_cast<const unsigned char*>(phrase), length, cut);
    switch (text.kind) {
        case KeyText::none:
            return;
        case KeyText::utf8:
            break;
        case KeyText::utf8_marked:
            warn("WARNING: key file %s begins with a UTF-8 byte-order mark (EF BB BF), which is "
                 "part of the pass phrase.\n", name);
            break;
        case KeyText::utf16le_marked:
        case KeyText::utf16be_marked:
            warn(text.kind == KeyText::utf16le_marked
                     ? "WARNING: key file %s is UTF-16 text with a byte-order mark (FF FE); the "
                       "mark and both bytes of each character are part of the pass phrase.\n"
                     : "WARNING: key file %s is UTF-16 text with a byte-order mark (FE FF); the "
                       "mark and both bytes of each character are part of the pass phrase.\n",
                 name);
            break;
        case KeyText::utf16le:
        case KeyText::utf16be:
            warn("WARNING: key file %s is UTF-16 text; both bytes of each character are part of "
                 "the pass phrase.\n", name);
            break;
    }
    if (text.last == '\n') {
        warn("WARNING: key file %s ends with a line end, which is part of the pass phrase.\n", name);
    }
    if (is_blank(text.first) || is_blank(text.last)) platform::err_line(BLANK_WARNING);
}

void warn_if_blank_edges(const char* phrase, std::size_t length) {
    if (length == 0 || !(is_blank(static_cast<unsigned char>(phrase[0])) ||
                         is_blank(static_cast<unsigned char>(phrase[length - 1])))) {
        return;
    }
    platform::err_line(BLANK_WARNING);
}

}  // namespace front
