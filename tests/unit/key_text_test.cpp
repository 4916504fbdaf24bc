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

// Text in a Windows code page: words, as a person writes them; random
// bytes seldom are (bench/key_warnings.py counts them).
TEST(KeyFileText, CodePages) {
    constexpr std::uint8_t CP_1252 = 1u << unsigned(judge::CodePage::windows_1252);
    constexpr std::uint8_t CP_850 = 1u << unsigned(judge::CodePage::dos_850);
    struct Case {
        const char* name;
        std::string bytes;
        std::uint8_t pages;
        std::vector<std::uint8_t> odd;
    } cases[] = {
        {"cmd's echo naive cafe in 850", "na\x8bve caf\x82\r\n", CP_850, {0x8B, 0x82}},
        {"Set-Content in 1252", "Gr\xfc\xdf" "e aus K\xf6ln\r\n", CP_1252, {0xFC, 0xDF, 0xF6}},
        {"read by both", "M\xe4rchen", CP_1252 | CP_850, {0xE4}},
        {"a capital first (a frame line in 850)", "\xc9" "COLE normale", CP_1252, {0xC9}},
        {"a byte twice, named once", "caf\xe9 cr\xe9me", CP_1252, {0xE9}},
        // Not words: too few ASCII letters, a capital inside a word, a
        // byte that is no letter, a control, a character no page has.
        {"accented letters alone", "\xe9t\xe9", 0, {}},
        {"a capital inside a word", "caF\xe9", 0, {}},
        {"a sign, not a letter", "caf\xa9", 0, {}},
        {"a tab", "caf\xe9\tx", 0, {}},
        {"81 and 8D", "caf\x81\x8d", 0, {}},
        {"punctuation more than letters", "c;a#f%\xe9!?", 0, {}},
        {"a sign prose has not", "Gro\xdf" "e#Stadt", 0, {}},
        {"prose's own signs", "Gr\xfc\xdf" "e, Ana! (K\xf6ln)", CP_1252, {0xFC, 0xDF, 0xF6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const judge::KeyReading r = read(c.bytes, KeySource::key_file);
        EXPECT_EQ(r.kind, c.pages ? KeyText::code_page : KeyText::none);
        EXPECT_EQ(r.code_pages, c.pages);
        EXPECT_EQ(std::vector<std::uint8_t>(r.odd_bytes, r.odd_bytes + r.odd_count), c.odd);
    }
}

// The slips each source shows, from the same bytes.
TEST(KeyReading, SlipsBySource) {
    struct Case {
        const char* name;
        std::string bytes;
        KeySource source;
        bool line_end, blanks_before_end, blank_edge, quoted;
    } cases[] = {
        {"echo's line end", "phrase\n", KeySource::key_file, true, false, false, false},
        {"cmd's blank before it", "phrase \r\n", KeySource::key_file, true, true, false, false},
        {"a blank and no line end", "phrase ", KeySource::key_file, false, false, true, false},
        {"quotes and a line end", "\"phrase\"\r\n", KeySource::key_file, true, false, false, true},
        {"single quotes, blanks outside", " 'phrase' ", KeySource::key_file, false, false, true, true},
        {"one quote", "\"phrase", KeySource::key_file, false, false, false, false},
        {"quotes around nothing", "\"\"", KeySource::key_file, false, false, false, false},
        {"two kinds of quotes", "\"phrase'", KeySource::key_file, false, false, false, false},
        {"UTF-16 with quotes", std::string("\xff\xfe\"\0a\0b\0\"\0\n\0", 12), KeySource::key_file,
         true, false, false, true},
        {"/P with a line end: no key file", "phrase\n", KeySource::command_line, false, false, false,
         false},
        {"/P with blanks", " phrase", KeySource::command_line, false, false, true, false},
        {"QUELM_KEY in quotes", "\"phrase\"", KeySource::environment, false, false, false, true},
        {"the page's field with a blank", "phrase\t", KeySource::page_field, false, false, true,
         false},
        {"the prompt's blanks are seen", " phrase ", KeySource::prompt, false, false, false, false},
        {"the prompt's quotes", "'phrase'", KeySource::prompt, false, false, false, true},
        {"random bytes in quotes", "\"\x01\x02\"", KeySource::key_file, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const judge::KeyReading r = read(c.bytes, c.source);
        EXPECT_EQ(r.line_end, c.line_end);
        EXPECT_EQ(r.blanks_before_end, c.blanks_before_end);
        EXPECT_EQ(r.blank_edge, c.blank_edge);
        EXPECT_EQ(r.quoted, c.quoted);
    }
}

std::vector<std::string> warnings(const std::string& bytes, KeySource source) {
    std::vector<std::string> said;
    judge::say_key_warnings(
        read(bytes, source), source, "k.key",
        [](void* to, const char* line) { static_cast<std::vector<std::string>*>(to)->push_back(line); },
        &said);
    return said;
}

// The order they are said in, and the words each holds (the texts
// themselves are the end-to-end tests').
TEST(KeyWarnings, ComeInOrderWithTheirWords) {
    const auto said = warnings("\xef\xbb\xbf\"phrase\" \r\n", KeySource::key_file);
    ASSERT_EQ(said.size(), 4u);
    EXPECT_NE(said[0].find("k.key begins with a UTF-8 byte-order mark"), std::string::npos);
    EXPECT_NE(said[1].find("k.key ends with a line end"), std::string::npos);
    EXPECT_NE(said[2].find("k.key has blanks before its final line end"), std::string::npos);
    EXPECT_NE(said[3].find("in quotes"), std::string::npos);
    const auto pages = warnings("M\xe4rchen", KeySource::key_file);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("bytes E4 are letters of code page 1252 or 850"), std::string::npos);
    EXPECT_TRUE(warnings("\x8e\x13\x02\n", KeySource::key_file).empty());
    EXPECT_TRUE(warnings(" phrase", KeySource::prompt).empty());
}

// The typed text an entry keeps: whole characters within 255 bytes.
TEST(TypedBytesKept, WholeCharactersWithinTheLimit) {
    auto kept = [](const std::string& typed) {
        return judge::typed_bytes_kept(reinterpret_cast<const std::uint8_t*>(typed.data()),
                                       typed.size());
    };
    EXPECT_EQ(kept(""), 0u);
    EXPECT_EQ(kept(std::string(255, 'a')), 255u);
    EXPECT_EQ(kept(std::string(300, 'a')), 255u);
    // A character of two bytes that would end at byte 256 is left out.
    EXPECT_EQ(kept(std::string(254, 'a') + "\xc3\xa9"), 254u);
    EXPECT_EQ(kept(std::string(253, 'a') + "\xc3\xa9"), 255u);
    EXPECT_EQ(kept(std::string(252, 'a') + "\xf0\x9f\x94\x91"), 252u);
    EXPECT_EQ(kept(std::string(251, 'a') + "\xf0\x9f\x94\x91x"), 255u);
}

}  // namespace
