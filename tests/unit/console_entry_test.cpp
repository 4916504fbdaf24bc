// The starred console entry's step over keys: what each key does to the
// text and what it shows, without a console.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "front/console_entry.hpp"
#include "front/terminal_keys.hpp"

namespace {

using front::EntryState;
using front::EntryStep;

// The addition is done in int, hence the cast back. The result differs from the plain code, which
// is what lets two(13) be stored as a character while 13 ends the entry.
constexpr std::uint16_t two(std::uint8_t second) {
    return static_cast<std::uint16_t>(platform::TWO_PART_KEY + second);
}

// Going through unsigned char keeps bytes from 0x80 up as 0x80 to 0xff. Where char is signed,
// "\xff" would otherwise turn into 0xffff and no longer be a plain byte key.
std::vector<std::uint16_t> keys_of(const std::string& text) {
    std::vector<std::uint16_t> keys;
    for (unsigned char c : text) keys.push_back(c);
    return keys;
}

// Joins two key lists in order, so a two-part key, which no string can express, can stand before
// or after keys made by keys_of().
std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The step over keys ----

// What the console shows for a step, as read_pass_phrase shows it where
// the stars fit on one row: the erase first, then the stars.
std::string shown(const EntryStep& step) {
    // The three characters step back, overwrite the star with a blank and step back again. A
    // single step may hold both an erase and stars.
    return std::string(step.erased ? "\b \b" : "") + std::string(step.stars, '*');
}

struct EntryCase {
    const char* name;
    std::vector<std::uint16_t> keys;
    // The size includes the terminating zero, so a size of 4 has room for three bytes.
    std::uint16_t size;
    std::string text;           // the buffer's text at the end
    std::string echo;           // everything shown, in order (shown())
    std::size_t keys_taken;     // keys taken when the entry ended; keys.size()+1: it did not end
};

// Here entry_start() gets no fourth argument: each byte is a star of its own, and filling the
// buffer ends the entry without Enter. With size 4, "ab", an erase and "cd" bring the count to 1,
// 2, 1, 2, 3, so the fifth key ends it.
TEST(EntryStep, KeysAct) {
    // Stands for an entry that did not end. It must stay above the longest key list, 300 keys, so
    // that it can't be mistaken for a real count.
    const std::size_t open = 1000;
    const EntryCase cases[] = {
        {"Enter at once", {13}, 256, "", "", 1},
        {"line feed ends too", keys_of("ab\n"), 256, "ab", "**", 3},
        {"typed then Enter", keys_of("secret\r"), 256, "secret", "******", 7},
        {"erase the third, type a fourth", keys_of("abc\bd\r"), 256, "abd", "***\b \b*", 6},
        {"DEL erases too", keys_of("abc\x7f\x7f\r"), 256, "a", "***\b \b\b \b", 6},
        {"erase on empty shows nothing", keys_of("\b\x7f" "a\b\b\r"), 256, "", "*\b \b", 6},
        {"Esc discards", keys_of("abc\x1b"), 256, "", "***", 4},
        {"Ctrl-C discards", keys_of("abc\x03"), 256, "", "***", 4},
        {"keys after the end are not taken", keys_of("ab\rcd"), 256, "ab", "**", 3},
        {"control codes are stored", keys_of("\t\x01\x1a\x1c\x7e\xff\r"), 256, "\t\x01\x1a\x1c\x7e\xff",
         "******", 7},
        {"a cursor key is its second code", std::vector<std::uint16_t>{two(72)} + keys_of("abc\r"), 256,
         "Habc", "****", 5},
        {"second codes have no effect of their own",
         {two(3), two(8), two(10), two(13), two(27), two(127), 13}, 256, "\x03\b\n\r\x1b\x7f", "******", 7},
        {"erase removes a two-part key", {two(59), 8, 13}, 256, "", "*\b \b", 3},
        {"limit ends without Enter", keys_of("abcdef"), 4, "abc", "***", 3},
        {"limit of 255", keys_of(std::string(300, 'x')), 256, std::string(255, 'x'),
         std::string(255, '*'), 255},
        {"erase below the limit goes on", keys_of("ab\bcd"), 4, "acd", "**\b \b**", 5},
        {"no end without an ending key", keys_of("abc"), 256, "abc", "***", open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only c.size is told to the entry, so the extra byte must still be '#' at the end.
        // Filling the rest with '#' as well makes a missing terminator visible.
        std::vector<char> buffer(c.size + 1, '#');  // the last byte is a guard
        EntryState state;
        ASSERT_TRUE(front::entry_start(state, buffer.data(), c.size));
        std::string echo;
        std::size_t taken = 0;
        bool ended = false;
        bool discarded = false;
        for (std::uint16_t key : c.keys) {
            EntryStep step = front::entry_take_key(state, key);
            ++taken;
            echo += shown(step);
            // Plain Esc and Ctrl-C drop the text, so the checks on the count are skipped for them
            // and the empty text is checked after the loop. Their two-part namesakes have other
            // values and do not match.
            discarded = key == 27 || key == 3;
            if (!discarded) {
                // This comes before the next check because it keeps the index within the buffer.
                // Together they demand a terminated text after each stored or erased key, not just
                // at the end.
                ASSERT_LT(state.count, c.size);
                ASSERT_EQ(buffer[state.count], '\0') << "after key " << taken;
            }
            if (step.ends) {
                ended = true;
                break;
            }
        }
        EXPECT_EQ(ended ? taken : open, c.keys_taken);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        EXPECT_EQ(echo, c.echo);
        EXPECT_EQ(buffer[c.size], '#') << "written past the buffer";
    }
}

// Size 1 has room for the terminator alone, so the text is made empty and the start refused. Size
// 0 allows no write at all. Size 2 is the smallest that works: one key fills it and ends the entry
// at once.
TEST(EntryStep, BufferTooSmallTakesNoKey) {
    char one[2] = {'x', '#'};
    EntryState state;
    EXPECT_FALSE(front::entry_start(state, one, 1));
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], '#');
    char none[1] = {'#'};
    EXPECT_FALSE(front::entry_start(state, none, 0));
    EXPECT_EQ(none[0], '#');
    char two_bytes[3] = {'x', 'x', '#'};
    ASSERT_TRUE(front::entry_start(state, two_bytes, 2));
    EXPECT_TRUE(front::entry_take_key(state, 'a').ends);
    EXPECT_STREQ(two_bytes, "a");
    EXPECT_EQ(two_bytes[2], '#');
}

// ---- At a terminal: characters, and keys past the limit swallowed ----

struct CharacterCase {
    const char* name;
    std::vector<std::uint16_t> keys;
    std::uint16_t size;
    std::string text;    // the buffer's text at the end
    std::string echo;    // everything shown, in order
    bool ended;          // an ending key was taken
};

// A star appears with the first byte of a sequence and the following bytes add none. If the
// sequence breaks off, the missing stars are made up: F0 9F 94 and then Enter shows three. If it
// does not fit, it is withdrawn: with size 4, "ab" leaves one free byte, C3 takes it and shows a
// star, A9 finds no room, and both the byte and the star go.
TEST(EntryStep, AtATerminalACharacterIsOneStar) {
    const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", key = "\xf0\x9f\x94\x91";
    const CharacterCase cases[] = {
        {"two bytes, one star", keys_of(e_acute + "a\r"), 256, e_acute + "a", "**", true},
        {"one erase, both bytes", keys_of("a" + e_acute + "\b\r"), 256, "a", "**\b \b", true},
        {"three and four bytes", keys_of(euro + key + "\x7f\r"), 256, euro, "**\b \b", true},
        {"a lone continuation byte is a character", keys_of("\xa9\xa9\b\r"), 256, "\xa9", "**\b \b",
         true},
        {"a first byte cut off: each byte its own", keys_of("\xe2\x82" "a\b\b\r"), 256, "\xe2",
         "***\b \b\b \b", true},
        {"an unfinished sequence is erased whole", keys_of("\xe2\x82\b\r"), 256, "", "*\b \b", true},
        {"overlong forms are no sequence", keys_of("\xe0\x80\xc0\xaf\r"), 256, "\xe0\x80\xc0\xaf",
         "****", true},
        {"no surrogates", keys_of("\xed\xa0\x80\r"), 256, "\xed\xa0\x80", "***", true},
        {"nothing past U+10FFFF", keys_of("\xf4\x90\x80\x80\r"), 256, "\xf4\x90\x80\x80", "****", true},
        {"U+10FFFF itself", keys_of("\xf4\x8f\xbf\xbf\r"), 256, "\xf4\x8f\xbf\xbf", "*", true},
        {"a two-part key ends a sequence", std::vector<std::uint16_t>{0xc3, two(0xa9), 13}, 256,
         "\xc3\xa9", "**", true},
        {"cut off by Enter", keys_of("\xf0\x9f\x94\r"), 256, "\xf0\x9f\x94", "***", true},
        {"Esc discards", keys_of(e_acute + "\x1b"), 256, "", "*", true},
        // The limit: the buffer keeps its bytes, the rest is swallowed.
        {"full, then Enter", keys_of("abc\r"), 4, "abc", "***", true},
        {"keys past the limit: no star, nothing stored", keys_of("abcdef\r"), 4, "abc", "***", true},
        {"an erase past the limit is swallowed", keys_of("abcd\b\r"), 4, "abc", "***", true},
        {"an erase at the limit erases", keys_of("abc\bd\r"), 4, "abd", "***\b \b*", true},
        {"Esc past the limit discards", keys_of("abcd\x1b"), 4, "", "***", true},
        {"Ctrl-C past the limit discards", keys_of("abcde\x03"), 4, "", "***", true},
        {"no end without an ending key", keys_of("abcdef"), 4, "abc", "***", false},
        // A character is kept whole or not at all: one whose bytes do not
        // all fit loses the bytes taken and its star, whatever its length
        // and wherever it is cut; the rest of it is swallowed.
        {"two bytes, the second past the limit", keys_of("ab" + e_acute + "c\r"), 4, "ab",
         "***\b \b", true},
        {"two bytes that just fit", keys_of("abc" + e_acute + "d\r"), 6, "abc" + e_acute, "****",
         true},
        {"three bytes, the third past the limit", keys_of("abc" + euro + "\r"), 6, "abc",
         "****\b \b", true},
        {"three bytes, the second past the limit", keys_of("abcd" + euro + "\r"), 6, "abcd",
         "*****\b \b", true},
        {"three bytes that just fit", keys_of("ab" + euro + "c\r"), 6, "ab" + euro, "***", true},
        {"four bytes, the fourth past the limit", keys_of("ab" + key + "\r"), 6, "ab",
         "***\b \b", true},
        {"four bytes, the third past the limit", keys_of("abc" + key + "\r"), 6, "abc",
         "****\b \b", true},
        {"four bytes, the second past the limit", keys_of("abcd" + key + "\r"), 6, "abcd",
         "*****\b \b", true},
        {"four bytes that just fit", keys_of("a" + key + "b\r"), 6, "a" + key, "**", true},
        {"after a character that did not fit, an erase is swallowed",
         keys_of("abcd" + e_acute + "\b\r"), 6, "abcd", "*****\b \b", true},
        {"after a character that did not fit, Esc discards", keys_of("abcd" + key + "\x1b"), 6, "",
         "*****\b \b", true},
        // A first byte that nothing follows is a character of its own.
        {"a lone first byte at the limit", keys_of("abcd\xc3\r"), 6, "abcd\xc3", "*****", true},
        {"a lone first byte at the limit, then a plain key", keys_of("abcd\xc3z\r"), 6,
         "abcd\xc3", "*****", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(c.size + 1, '#');
        EntryState state;
        // The last argument turns on the terminal behaviour: bytes are grouped into characters,
        // and a full buffer swallows further keys until Enter, Esc or Ctrl-C ends the entry.
        ASSERT_TRUE(front::entry_start(state, buffer.data(), c.size, true));
        std::string echo;
        int stars = 0;
        bool ended = false;
        for (std::uint16_t k : c.keys) {
            EntryStep step = front::entry_take_key(state, k);
            echo += shown(step);
            // Keeps the number of stars left on the row. A step can add several, when a broken
            // sequence is made up, but takes away at most one.
            stars += step.stars - (step.erased ? 1 : 0);
            if (step.ends) {
                ended = true;
                break;
            }
        }
        // A full buffer alone must not end the entry here: "abcdef" with size 4 keeps "abc" and is
        // still open after the last key.
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        EXPECT_EQ(echo, c.echo);
        // More erases than stars would move the cursor back over whatever stands before the entry.
        EXPECT_GE(stars, 0);
        EXPECT_EQ(buffer[c.size], '#') << "written past the buffer";
    }
}

}  // namespace
