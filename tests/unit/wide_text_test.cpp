// Windows text inside the program: UTF-16 to UTF-8 and back, and the
// command line split into words the console's way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wide_text.hpp"

namespace {

// Sizes the buffer for the worst case up front, because the converter writes through a bare
// pointer and returns how many bytes it wrote. The resize then drops the unused zero bytes, which
// would otherwise make every shorter result compare unequal.
std::string utf8(const std::u16string& units) {
    std::string out(platform::UTF8_PER_UNIT * units.size(), '\0');
    out.resize(platform::utf8_from_utf16(units.data(), units.size(), out.data()));
    return out;
}

std::u16string utf16(const std::string& bytes) {
    return platform::utf16_from_utf8<char16_t>(bytes.data(), bytes.size());
}

std::vector<std::string> split(const std::u16string& line) {
    // The filler is deliberately not zero: the words are read back as C strings, so a word the
    // splitter left unterminated would run on into 0x7f bytes and fail the comparison.
    std::string text((platform::UTF8_PER_UNIT + 1) * line.size() + 1, '\x7f');
    // One slot per unit is enough even for empty words, as each takes at least a quote of its own;
    // the extra one keeps data() usable for an empty line.
    std::vector<char*> words(line.size() + 1, nullptr);
    std::size_t count = platform::split_command_line(line.data(), line.size(), text.data(), words.data());
    // Copies each word up to its terminator, since the pointers lead into `text`, which goes away
    // on return.
    return std::vector<std::string>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count));
}

struct Conversion {
    const char* what;
    std::u16string units;
    std::string bytes;
};

// Each row is checked in both directions, so only pairs that survive the round trip belong here.
// Bytes that decode to U+FFFD go in the next test.
const Conversion both_ways[] = {
    {"ASCII", u"a.txt", "a.txt"},
    {"two-byte form", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
    {"three-byte form", u"\u20ac", "\xe2\x82\xac"},
    {"surrogate pair, four bytes", u"\U0001F600", "\xf0\x9f\x98\x80"},
    {"largest code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    // Windows names may hold a lone half of a pair; it must come back as it was.
    {"lone high surrogate", std::u16string(1, char16_t(0xD83D)) + u"x", "\xed\xa0\xbd" "x"},
    {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), "\xed\xb8\x80"},
    {"empty", u"", ""},
};

TEST(WideText, ConvertsBothWays) {
    for (const Conversion& c : both_ways) {
        EXPECT_EQ(utf8(c.units), c.bytes) << c.what;
        EXPECT_EQ(utf16(c.bytes), c.units) << c.what;
    }
}

// Each rejected byte gives its own U+FFFD, rather than one for the whole broken sequence: E2 82 at
// the end gives two, F4 90 80 80 gives four. Decoding resumes at the very next byte, so the 'z'
// after a cut-off C3 is kept.
TEST(WideText, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    const struct {
        const char* what;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"cut-off sequence at the end", "a\xe2\x82", u"a\uFFFD\uFFFD"},
        {"cut-off sequence before ASCII", "\xc3z", u"\uFFFDz"},
        {"overlong form of '/'", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"overlong three-byte form", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"not a lead byte", "\xff", u"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16(c.bytes), c.units) << c.what;
}

struct Split {
    const char* what;
    std::u16string line;
    std::vector<std::string> words;  // the program's name first
};

// These rules differ from the usual C runtime ones, so a standard argv parser can't stand in: a
// quote always starts or ends a word, and a backslash before it doesn't escape it.
const Split splits[] = {
    {"name only", u"quelm", {"quelm"}},
    {"nothing at all", u"", {}},
    {"blanks and tabs separate", u"quelm /E\ta.txt  \t b.txt", {"quelm", "/E", "a.txt", "b.txt"}},
    {"blanks at both ends", u"  quelm /E  ", {"quelm", "/E"}},
    {"quoted run keeps its blanks", u"quelm \"my file.txt\" \"out  file\"", {"quelm", "my file.txt", "out  file"}},
    {"quoted name of the program", u"\"C:\\Program Files\\quelm.exe\" /T", {"C:\\Program Files\\quelm.exe", "/T"}},
    {"a quote ends a word in progress", u"quelm ab\"c d\"ef", {"quelm", "ab", "c d", "ef"}},
    {"a quote right after the name", u"\"quelm.exe\"/E", {"quelm.exe", "/E"}},
    {"empty runs are empty words", u"quelm \"\" a \"\"", {"quelm", "", "a", ""}},
    {"two runs in a row are two words", u"quelm \"a\"\"b\"", {"quelm", "a", "b"}},
    {"missing closing quote runs to the end", u"quelm \"a b  ", {"quelm", "a b  "}},
    {"a lone quote at the end is an empty word", u"quelm \"", {"quelm", ""}},
    {"backslashes are plain", u"quelm C:\\dir\\ \"C:\\a b\\\" x", {"quelm", "C:\\dir\\", "C:\\a b\\", "x"}},
    {"tab inside quotes stays", u"quelm \"a\tb\"", {"quelm", "a\tb"}},
    {"switch with a quoted rest", u"quelm /P\"two words\"", {"quelm", "/P", "two words"}},
    {"whole switch quoted", u"quelm \"/Ptwo words\"", {"quelm", "/Ptwo words"}},
    {"words become UTF-8", u"quelm \u00e9t\u00e9.txt \U0001F600", {"quelm", "\xc3\xa9t\xc3\xa9.txt", "\xf0\x9f\x98\x80"}},
};

TEST(WideText, SplitsTheCommandLine) {
    for (const Split& s : splits) EXPECT_EQ(split(s.line), s.words) << s.what;
}

TEST(WideText, GivesWhereEachWordBegins) {
    const std::u16string line = u"quelm  /E\t\"a b\"c \"\"";
    std::string text((platform::UTF8_PER_UNIT + 1) * line.size() + 1, '\0');
    std::vector<char*> words(line.size() + 1);
    std::vector<std::size_t> offsets(line.size() + 1);
    // Must stop the test on a mismatch, as the five offsets compared below mean something only if
    // five words were found.
    ASSERT_EQ(platform::split_command_line(line.data(), line.size(), text.data(), words.data(),
                                           offsets.data()),
              5u);
    // Offsets count UTF-16 units in the line, and a quoted word begins at its opening quote: "a b"
    // is at 10, not 11, and the c touching its closing quote at 15.
    EXPECT_EQ(std::vector<std::size_t>(offsets.begin(), offsets.begin() + 5),
              (std::vector<std::size_t>{0, 7, 10, 15, 17}));
}

TEST(WideText, LongestWordsFitTheRoomGiven) {
    // Every unit a three-byte character, each its own word after a quote:
    // the room the header promises is enough.
    std::u16string line;
    // The quotes alternately open and close a run, so the count must stay even: after an odd
    // number of rounds the last quote would open a run of its own and add an empty word.
    for (int i = 0; i < 200; ++i) line += u"\u20ac\"";
    std::vector<std::string> words = split(line);
    // Guards the indexing of words[199] below.
    ASSERT_EQ(words.size(), 200u);
    EXPECT_EQ(words[0], "\xe2\x82\xac");
    EXPECT_EQ(words[199], "\xe2\x82\xac");
}

}  // namespace
