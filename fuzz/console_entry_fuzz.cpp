// Fuzz target: the console entry, from terminal bytes to the entered text.
//
// Input: two bytes give the buffer size (0 to 299), the rest is what the
// terminal sends. 0xFF 0xFF is a byte 0xFF; 0xFF followed by any other
// byte is a pause (no byte within the escape wait). The bytes go through
// the escape decoder, its keys through the entry's step function, into a
// heap buffer of exactly the given size.
//
// Checked against plain models:
// - the key table of the entry: what each key does to the text, what it
//   shows and whether the entry ends;
// - the terminal key table: a known cursor or function key sequence sent
//   while the decoder is idle gives exactly its PC key;
// - the decoder's promises: an idle byte other than Esc is its own key,
//   a two-part key never has second code 0, a pause leaves nothing open;
// - the entry at a terminal (characters, keys past the limit swallowed):
//   the promises each of its steps keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front/console_entry.hpp"
#include "front/terminal_keys.hpp"

namespace {

using platform::TWO_PART_KEY;

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr int PAUSE = -1;

// PC keyboard second codes.
constexpr std::uint8_t HOME = 71, UP = 72, PGUP = 73, LEFT = 75, RIGHT = 77, END = 79,
                       DOWN = 80, PGDN = 81, INS = 82, DEL = 83, F1 = 59, F2 = 60, F3 = 61,
                       F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68,
                       F11 = 133, F12 = 134;

struct Sequence {
    const char* bytes;  // after the Esc
    std::uint8_t second_code;
};

// What xterm, the VT220, rxvt and the Linux console send.
constexpr Sequence KNOWN[] = {
    {"[A", UP},     {"[B", DOWN},   {"[C", RIGHT},  {"[D", LEFT},   {"[H", HOME},
    {"[F", END},    {"[1A", UP},    {"[1B", DOWN},  {"[1C", RIGHT}, {"[1D", LEFT},
    {"[1H", HOME},  {"[1F", END},   {"OA", UP},     {"OB", DOWN},   {"OC", RIGHT},
    {"OD", LEFT},   {"OH", HOME},   {"OF", END},    {"OP", F1},     {"OQ", F2},
    {"OR", F3},     {"OS", F4},     {"[1~", HOME},  {"[2~", INS},   {"[3~", DEL},
    {"[4~", END},   {"[5~", PGUP},  {"[6~", PGDN},  {"[7~", HOME},  {"[8~", END},
    {"[11~", F1},   {"[12~", F2},   {"[13~", F3},   {"[14~", F4},   {"[15~", F5},
    {"[17~", F6},   {"[18~", F7},   {"[19~", F8},   {"[20~", F9},   {"[21~", F10},
    {"[23~", F11},  {"[24~", F12},  {"[[A", F1},    {"[[B", F2},    {"[[C", F3},
    {"[[D", F4},    {"[[E", F5},
};

// The key a known sequence at events[at] (an Esc) gives, and where its
// last byte is; 0 when none matches without a pause inside.
std::uint16_t known_at(const std::vector<int>& events, std::size_t at, std::size_t& last) {
    for (const Sequence& s : KNOWN) {
        std::size_t n = std::strlen(s.bytes);
        if (at + n >= events.size()) continue;
        bool same = true;
        for (std::size_t j = 0; j < n && same; ++j) {
            same = events[at + 1 + j] == static_cast<unsigned char>(s.bytes[j]);
        }
        if (same) {
            last = at + n;
            return static_cast<std::uint16_t>(TWO_PART_KEY + s.second_code);
        }
    }
    return 0;
}

// The entry's key table, kept as plainly as it reads.
struct EntryModel {
    std::string text;
    std::size_t size;
    bool over = false;

    // Returns the text the key shows.
    std::string take(std::uint16_t key) {
        std::string echo;
        if ((key == 8 || key == 127) && !text.empty()) {
            text.pop_back();
            echo = "\b \b";
        } else if (key == 27 || key == 3) {
            text.clear();
        } else if (key == 13 || key == 10 || key == 8 || key == 127) {
        } else {
            text += static_cast<char>(key & 0xFF);
            echo = "*";
        }
        over = key == 13 || key == 10 || key == 3 || key == 27 || text.size() + 1 >= size;
        return echo;
    }
};

struct Entry {
    std::unique_ptr<char[]> buffer;
    front::EntryState state{};
    EntryModel model;
    bool open = false;
    bool cleared = false;  // Esc or Ctrl-C: only the first byte is promised

    // Exactly `size` bytes: any access past them is caught.
    explicit Entry(std::uint16_t size) : buffer(new char[size]) {
        model.size = size;
        std::memset(buffer.get(), 0x5A, size);
        open = front::entry_start(state, buffer.get(), size);
        check(open == (size >= 2));
        if (size > 0) check(buffer[0] == '\0');
    }

    void take(std::uint16_t key) {
        if (!open) return;
        front::EntryStep step = front::entry_take_key(state, key);
        std::string echo = model.take(key);
        check(echo == std::string(step.erased ? "\b \b" : "") + std::string(step.stars, '*'));
        check(step.ends == model.over);
        cleared = key == 27 || key == 3;
        if (cleared) {
            check(buffer[0] == '\0');
        } else {
            check(state.count == model.text.size());
            check(state.count < model.size);
            check(std::memcmp(buffer.get(), model.text.data(), model.text.size()) == 0);
            check(buffer[state.count] == '\0');
        }
        open = !step.ends;
    }
};

// The same keys at a terminal, where characters and the limit follow
// other rules: no model, but the promises every step keeps. The stars
// shown never fall below none, the buffer is never overrun and stays
// terminated, and only an ending key ends the entry.
struct TerminalEntry {
    std::unique_ptr<char[]> buffer;
    front::EntryState state{};
    std::uint16_t size;
    long stars = 0;
    bool open = false;

    explicit TerminalEntry(std::uint16_t n) : buffer(new char[n]), size(n) {
        std::memset(buffer.get(), 0x5A, n);
        open = front::entry_start(state, buffer.get(), n, true);
    }

    void take(std::uint16_t key) {
        if (!open) return;
        front::EntryStep step = front::entry_take_key(state, key);
        stars += step.stars - (step.erased ? 1 : 0);
        check(stars >= 0);
        check(step.stars <= 3);
        check(!(step.erased && step.stars > 0));
        check(step.ends == (key == 13 || key == 10 || key == 3 || key == 27));
        if (key == 27 || key == 3) {
            check(buffer[0] == '\0');
        } else {
            check(state.count < size);
            check(buffer[state.count] == '\0');
            check(std::strlen(buffer.get()) <= state.count);
        }
        open = !step.ends;
    }
};

void check_keys(const front::DecodedKeys& keys) {
    check(keys.count <= 2);
    for (std::uint8_t i = 0; i < keys.count; ++i) {
        check(keys.keys[i] < 2 * TWO_PART_KEY);
        check(keys.keys[i] != TWO_PART_KEY);  // a second code 0 would end the text
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto buffer_size = static_cast<std::uint16_t>((data[0] | data[1] << 8) % 300);

    std::vector<int> events;
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size) {
            events.push_back(data[i + 1] == 0xFF ? 0xFF : PAUSE);
            ++i;
        } else {
            events.push_back(data[i]);
        }
    }
    events.push_back(PAUSE);  // the input ends: an open sequence is finished

    Entry entry(buffer_size);
    TerminalEntry at_terminal(buffer_size);
    front::KeyDecoder decoder;
    decoder_reset(decoder);
    std::size_t expect_at = 0;
    std::uint16_t expect_key = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool idle = !decoder_waiting(decoder);
        if (idle && events[i] == 27 && expect_key == 0) {
            expect_key = known_at(events, i, expect_at);
        }
        front::DecodedKeys keys;
        if (events[i] == PAUSE) {
            keys = decoder_take_pause(decoder);
            check(!decoder_waiting(decoder));
            if (idle) check(keys.count == 0);
        } else {
            const auto byte = static_cast<std::uint8_t>(events[i]);
            keys = decoder_take_byte(decoder, byte);
            if (idle && byte != 27) {
                check(keys.count == 1);
                check(keys.keys[0] == (byte == 0 ? TWO_PART_KEY + front::CTRL_AT_SECOND_CODE : byte));
                check(!decoder_waiting(decoder));
            }
        }
        check_keys(keys);
        if (expect_key != 0 && i == expect_at) {
            check(keys.count == 1 && keys.keys[0] == expect_key);
            check(!decoder_waiting(decoder));
            expect_key = 0;
        } else if (expect_key != 0) {
            check(keys.count == 0);  // nothing comes out in the middle of a sequence
        }
        for (std::uint8_t k = 0; k < keys.count; ++k) {
            entry.take(keys.keys[k]);
            at_terminal.take(keys.keys[k]);
        }
    }
    return 0;
}
