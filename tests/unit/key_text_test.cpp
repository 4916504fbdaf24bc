// Reading a key's bytes as text: the slips of text (a line end, a blank,
// a byte-order mark, UTF-16, a code page, quotes) are warned about, and a
// key of random bytes, which no text holds, draws none of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "judge/key_text.hpp"

namespace {

using judge::KeySource;
using judge::KeyText;

judge::KeyReading read(const std::string& bytes, KeySource source, bool cut = false) {
    return judge::read_key(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                           source, cut);
}

TEST(KeyFileText, WhatTheBytesAre) {
    struct Case {
        const char* name;
        std::string bytes;
        bool cut;
        KeyText kind;
        char32_t first, last;
    } cases[] = {
        {"a word", "secret", false, KeyText::utf8, 's', 't'},
        {"a word and a line end", "secret\n", false, KeyText::utf8, 's', '\n'},
        {"CR LF, tab, blank", "\tse cret\r\n", false, KeyText::utf8, '\t', '\n'},
        {"one byte", "a", false, KeyText::utf8, 'a', 'a'},
        {"characters of two to four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91", false,
         KeyText::utf8, 0xE9, 0x1F511},
        // Bytes no text has, wherever they stand: then nothing is said
        // about the line end or blank that random bytes end with.
        {"a zero byte", std::string("ab\0cd\n", 6), false, KeyText::none, 0, 0},
        {"a control byte", "ab\x01" "cd\n", false, KeyText::none, 0, 0},
        {"escape", "ab\x1b" "cd ", false, KeyText::none, 0, 0},
        {"DEL", "ab\x7f\n", false, KeyText::none, 0, 0},
        {"a C1 control as UTF-8", "ab\xc2\x85\n", false, KeyText::none, 0, 0},
        {"a byte of no character", "ab\xff\xfd\xfe\n", false, KeyText::none, 0, 0},
        {"a lone continuation byte", "\xa9 ", false, KeyText::none, 0, 0},
        {"an overlong form", "\xc0\xaf\n", false, KeyText::none, 0, 0},
        {"a surrogate", "\xed\xa0\x80\n", false, KeyText::none, 0, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80\n", false, KeyText::none, 0, 0},
        {"random bytes ending with a line end",
         "\x8e\x13\xd1\x7a\x02\x9c\x44\xe0\x5b\xf1\x3d\x66\xa8\x07\x91\x2e\n", false, KeyText::none,
         0, 0},
        // Where the file may go on, the character the 256 bytes end in
        // the middle of is text; where it ended there, it is not.
        {"a character cut at the end", "ab\xe2\x82", true, KeyText::utf8, 'a', 'b'},
        {"a character the file ends in", "ab\xe2\x82", false, KeyText::none, 0, 0},
        // Byte-order marks, as Notepad and Windows PowerShell write them.
        {"UTF-8 with a mark", "\xef\xbb\xbfsecret\r\n", false, KeyText::utf8_marked, 's', '\n'},
        {"the UTF-8 mark alone", "\xef\xbb\xbf", false, KeyText::utf8_marked, 0, 0},
        {"the UTF-8 mark before bytes", "\xef\xbb\xbf\x01\x02", false, KeyText::none, 0, 0},
        {"UTF-16LE with a mark", std::string("\xff\xfes\0e\0\r\0\n\0", 10), false,
         KeyText::utf16le_marked, 's', '\n'},
        {"UTF-16BE with a mark", std::string("\xfe\xff\0s\0 ", 6), false, KeyText::utf16be_marked,
         's', ' '},
        // Random bytes after a mark are most often UTF-16 text too: what a
        // person wrote is mostly below U+0100, or ends with a line end.
        {"UTF-16 with a mark, beyond U+00FF", std::string("\xff\xfe\x2c\x67\x3d\xd8\x11\xdd\n\0", 10),
         false, KeyText::utf16le_marked, 0x672C, '\n'},
        {"random bytes after the UTF-16 mark", "\xff\xfe\x2c\x67\x3d\xd8\x11\xdd", false,
         KeyText::none, 0, 0},
        {"the UTF-16 mark alone", "\xff\xfe", false, KeyText::utf16le_marked, 0, 0},
        {"the UTF-16 mark before a zero unit", std::string("\xff\xfe\0\0", 4), false, KeyText::none,
         0, 0},
        {"the UTF-16 mark, an odd length", "\xff\xfe" "a", false, KeyText::none, 0, 0},
        {"the UTF-16 mark, a lone surrogate", std::string("\xff\xfe\x3d\xd8" "a\0", 6), false,
         KeyText::none, 0, 0},
        {"the UTF-16 mark, a pair cut at the end", std::string("\xff\xfe" "a\0\x3d\xd8", 6), true,
         KeyText::utf16le_marked, 'a', 'a'},
        // Without a mark (cmd /u): more than half the characters below
        // U+0100, and at least two.
        {"UTF-16LE without a mark", std::string(" \0k\0e\0y\0\n\0", 10), false, KeyText::utf16le,
         ' ', '\n'},
        {"UTF-16BE without a mark", std::string("\0k\0e\0y", 6), false, KeyText::utf16be, 'k', 'y'},
        {"one UTF-16 character", std::string("a\0", 2), false, KeyText::none, 0, 0},
        {"half narrow is not enough", std::string("a\0\x2c\x67", 4), false, KeyText::none, 0, 0},
        {"a control in UTF-16", std::string("a\0\x01\0b\0", 6), false, KeyText::none, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const judge::KeyReading text = read(c.bytes, KeySource::key_file, c.cut);
        EXPECT_EQ(text.kind, c.kind);
        EXPECT_EQ(text.first, c.first);
        EXPECT_EQ(text.last, c.last);
    }
}

}  // namespace
