// Turning the bytes a terminal sends into key codes: escape sequences,
// pauses, and sequences cut off.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "front/terminal_keys.hpp"

namespace {

using front::DecodedKeys;
using front::KeyDecoder;

// The sum is computed as int and cast back to 16 bits. An ordinary byte stays itself in the
// expected keys, so 'a' is 97 while two(72) is TWO_PART_KEY + 72.
constexpr std::uint16_t two(std::uint8_t second) {
    return static_cast<std::uint16_t>(platform::TWO_PART_KEY + second);
}

// Events are ints so that a pause can sit among the bytes: -1 lies outside 0 to 255 and equals
// none of them.
constexpr int PAUSE = -1;  // no byte came within the wait

// Reading through unsigned char keeps 0xC3 as 195; as a signed char it would turn negative, and
// 0xFF would become PAUSE. A literal passed here ends at its first NUL, so the rows with a 0 byte
// list their events instead.
std::vector<int> bytes(const std::string& text) {
    std::vector<int> events;
    for (unsigned char c : text) events.push_back(c);
    return events;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the events through a freshly reset decoder, so nothing carries over from one call to the
// next. Nothing is flushed at the end: a sequence left open shows up only through
// `waiting_at_end`.
std::vector<std::uint16_t> decode(const std::vector<int>& events, bool* waiting_at_end = nullptr) {
    KeyDecoder decoder;
    front::decoder_reset(decoder);
    std::vector<std::uint16_t> keys;
    for (int e : events) {
        DecodedKeys got = e == PAUSE ? front::decoder_take_pause(decoder)
                                     : front::decoder_take_byte(decoder, static_cast<std::uint8_t>(e));
        // One event can give no key or several: in "\x1b[1\r" the first three bytes give none,
        // then the 13 gives both the unknown key and itself.
        for (int i = 0; i < got.count; ++i) keys.push_back(got.keys[i]);
    }
    if (waiting_at_end) *waiting_at_end = front::decoder_waiting(decoder);
    return keys;
}

// Each row must end with the decoder idle, so a lone Esc or an unfinished sequence needs a closing
// PAUSE.
TEST(KeyDecoder, Sequences) {
    const std::uint16_t unknown = two(front::UNKNOWN_SECOND_CODE);
    struct Case {
        const char* name;
        // A hex escape takes in every hex digit after it, so a letter from a to f right after
        // "\x1b" would need the literal split in two.
        std::vector<int> events;
        std::vector<std::uint16_t> keys;
    } cases[] = {
        {"plain bytes", bytes("aZ\t\r\x7f\xc3\xa9"), {'a', 'Z', 9, 13, 127, 0xC3, 0xA9}},
        {"NUL is Ctrl-@", {0, 'a'}, {two(3), 'a'}},
        {"pause while idle", bytes("a") + std::vector<int>{PAUSE, PAUSE}, {'a'}},
        {"lone Esc", bytes("\x1b") + std::vector<int>{PAUSE}, {27}},
        {"Esc Esc", bytes("\x1b\x1b") + std::vector<int>{PAUSE}, {27, 27}},
        {"Esc then a sequence", bytes("\x1b\x1b[A"), {27, two(72)}},
        {"cursor keys, CSI", bytes("\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F"),
         {two(72), two(80), two(77), two(75), two(71), two(79)}},
        {"cursor keys, SS3", bytes("\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF"),
         {two(72), two(80), two(77), two(75), two(71), two(79)}},
        {"parameter 1 means none", bytes("\x1b[1A"), {two(72)}},
        {"editing keys", bytes("\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~"),
         {two(71), two(82), two(83), two(79), two(73), two(81), two(71), two(79)}},
        {"F1 to F4, SS3", bytes("\x1bOP\x1bOQ\x1bOR\x1bOS"), {two(59), two(60), two(61), two(62)}},
        {"F1 to F5, VT", bytes("\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"),
         {two(59), two(60), two(61), two(62), two(63)}},
        {"F6 to F12", bytes("\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"),
         {two(64), two(65), two(66), two(67), two(68), two(133), two(134)}},
        {"F1 to F5, Linux console", bytes("\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"),
         {two(59), two(60), two(61), two(62), two(63)}},
        {"sequence then text", bytes("\x1b[Aabc"), {two(72), 'a', 'b', 'c'}},
        {"modified key is one unknown key", bytes("\x1b[1;5Aa"), {unknown, 'a'}},
        {"unknown number", bytes("\x1b[99~"), {unknown}},
        {"unknown final", bytes("\x1b[Z\x1bOx\x1b[[Z"), {unknown, unknown, unknown}},
        {"Alt and a letter", bytes("\x1bxa"), {unknown, 'a'}},
        {"intermediate byte", bytes("\x1b[1$~"), {unknown}},
        {"overlong parameters", bytes("\x1b[123456789012345~"), {unknown}},
        {"cut off by a pause", bytes("\x1b[1") + std::vector<int>{PAUSE} + bytes("~"), {unknown, '~'}},
        {"SS3 cut off by a pause", bytes("\x1bO") + std::vector<int>{PAUSE}, {unknown}},
        {"Linux form cut off", bytes("\x1b[[") + std::vector<int>{PAUSE}, {unknown}},
        {"control byte breaks a sequence off", bytes("\x1b[1\r"), {unknown, 13}},
        {"Esc breaks a sequence off", bytes("\x1b[2\x1b[A"), {unknown, two(72)}},
        {"NUL breaks a sequence off", {27, 'O', 0}, {unknown, two(3)}},
        {"high byte breaks a sequence off", bytes("\x1b[\xc3"), {unknown, 0xC3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the wrong answer, so the check below passes only if decode() has written the
        // flag.
        bool waiting = true;
        EXPECT_EQ(decode(c.events, &waiting), c.keys);
        EXPECT_FALSE(waiting);
    }
}

// The same digits differ only by their end: "\x1b[12" is still open, while "\x1b[12~" is complete.
TEST(KeyDecoder, WaitsOnlyInsideASequence) {
    bool waiting = false;
    decode(bytes("\x1b"), &waiting);
    EXPECT_TRUE(waiting);
    decode(bytes("\x1b[12"), &waiting);
    EXPECT_TRUE(waiting);
    decode(bytes("\x1b[12~"), &waiting);
    EXPECT_FALSE(waiting);
    decode(bytes("abc"), &waiting);
    EXPECT_FALSE(waiting);
}

TEST(KeyDecoder, NoByteOfASequenceLeaksIntoTheText) {
    // Whatever ends a sequence, it gives exactly one two-part key and
    // never an ordinary byte of its own.
    for (int final_byte = 0x40; final_byte <= 0x7E; ++final_byte) {
        for (const std::string start : {"\x1b[", "\x1b[9;9", "\x1bO", "\x1b[["}) {
            // That pair only opens the longer form and would give no key yet. '[' is still tried
            // after the other three starts.
            if (start == "\x1b[" && final_byte == '[') continue;  // the Linux console's F keys follow
            std::vector<int> events = bytes(start) + std::vector<int>{final_byte};
            std::vector<std::uint16_t> keys = decode(events);
            // Stops the test here on a wrong count, since keys[0] below needs a key to exist.
            // substr(1) keeps the raw Esc out of the message.
            ASSERT_EQ(keys.size(), 1u) << start.substr(1) << static_cast<char>(final_byte);
            EXPECT_GE(keys[0], platform::TWO_PART_KEY) << start.substr(1) << static_cast<char>(final_byte);
            // With the check above, the lowest key let through is TWO_PART_KEY + 1.
            EXPECT_NE(keys[0], platform::TWO_PART_KEY) << "a second code of 0 would end the text";
        }
    }
}

}  // namespace
