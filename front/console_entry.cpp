#include "front/console_entry.hpp"

#include <cstdio>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "front/terminal_keys.hpp"
#include "platform/console.hpp"
#include "platform/screen.hpp"

namespace front {
namespace {

using namespace base::msg;

constexpr std::uint16_t BACKSPACE = 8, DEL = 127, ESC = 27, CTRL_C = 3, ENTER = 13,
                        LINE_FEED = 10;

}  // namespace

bool entry_start(EntryState& state, char* buffer, std::uint16_t size, bool at_terminal) {
    state = EntryState{};
    state.buffer = buffer;
    state.size = size;
    state.characters = at_terminal && size <= ENTRY_CHARACTERS_MAX;
    if (size == 0) return false;
    buffer[0] = '\0';
    return size >= 2;
}

namespace {

bool ends_entry(std::uint16_t key) {
    return key == ENTER || key == LINE_FEED || key == CTRL_C || key == ESC;
}

void mark_start(EntryState& state, std::uint16_t at, bool start) {
    auto bit = static_cast<std::uint8_t>(1u << (at % 8));
    if (start) {
        state.starts[at / 8] |= bit;
    } else {
        state.starts[at / 8] &= static_cast<std::uint8_t>(~bit);
    }
}

bool is_start(const EntryState& state, std::uint16_t at) {
    return (state.starts[at / 8] >> (at % 8)) & 1u;
}

// A sequence cut short: each byte after its first is a character of its
// own, with its star. Returns the stars added.
std::uint8_t break_open(EntryState& state) {
    if (state.open_needs == 0) return 0;
    std::uint8_t added = 0;
    for (std::uint16_t at = state.open_start + 1; at < state.count; ++at) {
        mark_start(state, at, true);
        ++added;
    }
    state.open_needs = 0;
    return added;
}

// The bytes that may follow a first byte in well-formed UTF-8; false for
// a byte that begins no sequence of more than one byte.
bool opens_sequence(EntryState& state, std::uint8_t lead) {
    std::uint8_t needs = 0, low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needs = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needs = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needs = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return false;
    }
    state.open_needs = needs;
    state.next_low = low;
    state.next_high = high;
    return true;
}

void store(EntryState& state, std::uint8_t byte) {
    state.buffer[state.count] = static_cast<char>(byte);
    ++state.count;
    state.buffer[state.count] = '\0';
}

// The step at a terminal: characters, and keys past the limit swallowed.
EntryStep take_character_key(EntryState& state, std::uint16_t key) {
    EntryStep step{0, false, ends_entry(key)};
    const bool erase = key == BACKSPACE || key == DEL;
    if (key == ESC || key == CTRL_C) {
        state.buffer[0] = '\0';
        state.open_needs = 0;
    } else if (key == ENTER || key == LINE_FEED) {
        step.stars = break_open(state);
    } else if (state.swallowing) {
        // Past the limit: taken from the terminal, kept nowhere.
    } else if (erase) {
        if (state.count == 0) return step;
        // The whole last character, an unfinished sequence included.
        do {
            --state.count;
        } while (state.count > 0 && !is_start(state, state.count));
        state.buffer[state.count] = '\0';
        state.open_needs = 0;
        step.erased = true;
    } else if (key < 256 && state.open_needs > 0 && key >= state.next_low &&
               key <= state.next_high) {
        if (state.count + 1 >= state.size) {
            // The character does not fit whole: none of it is kept, and
            // its star goes.
            state.count = state.open_start;
            state.buffer[state.count] = '\0';
            state.open_needs = 0;
            state.swallowing = true;
            step.erased = true;
            return step;
        }
        // The sequence goes on: no star of its own.
        store(state, static_cast<std::uint8_t>(key));
        mark_start(state, static_cast<std::uint16_t>(state.count - 1), false);
        --state.open_needs;
        state.next_low = 0x80;
        state.next_high = 0xBF;
    } else {
        step.stars = break_open(state);
        if (state.count + 1 >= state.size) {
            state.swallowing = true;
        } else {
            auto byte = static_cast<std::uint8_t>(key & 0xFF);
            std::uint16_t at = state.count;
            store(state, byte);
            mark_start(state, at, true);
            if (key < 256 && opens_sequence(state, byte)) state.open_start = at;
            ++step.stars;
        }
    }
    return step;
}

}  // namespace

EntryStep entry_take_key(EntryState& state, std::uint16_t key) {
    if (state.characters) return take_character_key(state, key);
    EntryStep step{0, false, false};
    const bool erase = key == BACKSPACE || key == DEL;
    if (erase && state.count > 0) {
        --state.count;
        state.buffer[state.count] = '\0';
        step.erased = true;
    } else if (key == ESC || key == CTRL_C) {
        state.buffer[0] = '\0';
    } else if (key == ENTER || key == LINE_FEED || erase) {
        // Ends the entry, or an erase with nothing left to erase.
    } else {
        step.stars = 1;
        store(state, static_cast<std::uint8_t>(key & 0xFF));
    }
    step.ends = ends_entry(key) || state.count + 1 >= state.size;
    return step;
}

namespace {

// The keys of a terminal's bytes (terminal_keys.hpp) still to give.
struct KeyReader {
    KeyDecoder decoder;
    DecodedKeys queued;
    std::uint8_t next;
};

constexpr int KEY_END = -1;

// The next key (0..511), or KEY_END once the input has ended.
int next_key(platform::Console& console, KeyReader& reader) {
    using platform::ConsoleInput;
    while (reader.next >= reader.queued.count) {
        const int wait = decoder_waiting(reader.decoder) ? ESCAPE_WAIT_MS : -1;
        const ConsoleInput input = console.read_input(wait);
        if (input.kind == ConsoleInput::key) return input.code;
        reader.next = 0;
        if (input.kind == ConsoleInput::byte) {
            reader.queued = decoder_take_byte(reader.decoder, static_cast<std::uint8_t>(input.code));
        } else {
            // A pause, or the end, which finishes a sequence it cut off.
            reader.queued = decoder_take_pause(reader.decoder);
            if (input.kind == ConsoleInput::end && reader.queued.count == 0) return KEY_END;
        }
    }
    const std::uint16_t key = reader.queued.keys[reader.next];
    reader.queued.keys[reader.next++] = 0;
    return key;
}

}  // namespace

EntryEnd read_pass_phrase(char* buffer, std::uint16_t size, Prompt prompt) {
    // The terminal stops echoing before the prompt shows, so nothing typed
    // after the prompt can appear on the screen.
    platform::Console console;
    EntryState state;
    bool open = entry_start(state, buffer, size, true);
    if (!console.is_terminal()) return EntryEnd::no_terminal;
    console.show(prompt == Prompt::first ? PROMPT : PROMPT_AGAIN);
    console.show("\n");
    if (!console.ready()) {
        platform::err_line(NO_ECHO_OFF);
        return EntryEnd::not_read;
    }
    EntryEnd end = EntryEnd::typed;
    KeyReader reader{};
    decoder_reset(reader.decoder);
    while (open) {
        int code = next_key(console, reader);
        if (code == KEY_END) break;  // the input ended: the text stands, as for Enter
        EntryStep step = entry_take_key(state, static_cast<std::uint16_t>(code));
        if (step.erased) console.erase_star();
        console.show_stars(step.stars);
        if (code == ESC || code == CTRL_C) end = EntryEnd::cancelled;
        open = !step.ends;
    }
    console.close_stars();
    if (end == EntryEnd::typed && state.swallowing) {
        // Keys were typed that the pass phrase has no room for.
        char kept[sizeof KEPT + 8];
        std::snprintf(kept, sizeof kept, KEPT, static_cast<unsigned>(state.count));
        console.show(kept);
        console.show("\n");
    }
    // Keys typed for the pass phrase may still be in the reader.
    base::secure_wipe(&reader, sizeof reader);
    base::secure_wipe(&state, sizeof state);
    return end;
}

}  // namespace front
