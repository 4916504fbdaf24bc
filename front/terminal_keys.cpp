#include "front/terminal_keys.hpp"

#include <cstring>

namespace front {
namespace {

enum Stage : std::uint8_t {
    IDLE,
    AFTER_ESC,    // Esc seen; a sequence if more follows at once
    CSI,          // "Esc [" seen: parameters, intermediates, a final byte
    SS3,          // "Esc O" seen: a final byte, rarely parameters before it
    CSI_BRACKET,  // "Esc [ [" seen: the Linux console's F1 to F5 follow
};

constexpr std::uint8_t ESC = 27;

// PC keyboard second codes.
constexpr std::uint8_t HOME = 71, UP = 72, PGUP = 73, LEFT = 75, RIGHT = 77, END = 79,
                       DOWN = 80, PGDN = 81, INSERT = 82, DELETE = 83, F1 = 59,
                       F11 = 133, F12 = 134;

struct Numbered {
    const char* params;
    std::uint8_t code;
};

// "Esc [ n ~" in the xterm, VT220 and rxvt forms.
constexpr Numbered TILDE_KEYS[] = {
    {"1", HOME},    {"2", INSERT},  {"3", DELETE},  {"4", END},     {"5", PGUP},
    {"6", PGDN},    {"7", HOME},    {"8", END},     {"11", F1},     {"12", F1 + 1},
    {"13", F1 + 2}, {"14", F1 + 3}, {"15", F1 + 4}, {"17", F1 + 5}, {"18", F1 + 6},
    {"19", F1 + 7}, {"20", F1 + 8}, {"21", F1 + 9}, {"23", F11},    {"24", F12},
};

DecodedKeys none() { return DecodedKeys{0, {0, 0}}; }

DecodedKeys one(std::uint16_t key) { return DecodedKeys{1, {key, 0}}; }

DecodedKeys two_part(std::uint8_t second) {
    return one(static_cast<std::uint16_t>(TWO_PART_KEY + second));
}

DecodedKeys unknown() { return two_part(UNKNOWN_SECOND_CODE); }

// Cursor keys shared by both introducers; 0 when the letter is none.
std::uint8_t cursor_letter(std::uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    default: return 0;
    }
}

bool params_are(const KeyDecoder& d, const char* text) {
    std::size_t n = std::strlen(text);
    return d.param_count == n && std::memcmp(d.params, text, n) == 0;
}

std::uint8_t csi_code(const KeyDecoder& d, std::uint8_t final_byte) {
    if (d.unusual) return 0;
    if (final_byte == '~') {
        for (const Numbered& k : TILDE_KEYS) {
            if (params_are(d, k.params)) return k.code;
        }
        return 0;
    }
    // Some terminals send a parameter of 1 where none is meant; anything
    // more is a modifier (Shift, Ctrl, Alt), which is not mapped.
    if (params_are(d, "") || params_are(d, "1")) return cursor_letter(final_byte);
    return 0;
}

std::uint8_t ss3_code(const KeyDecoder& d, std::uint8_t final_byte) {
    if (d.unusual || d.param_count != 0) return 0;
    if (final_byte >= 'P' && final_byte <= 'S') {
        return static_cast<std::uint8_t>(F1 + (final_byte - 'P'));
    }
    return cursor_letter(final_byte);
}

DecodedKeys finish(KeyDecoder& d, std::uint8_t code) {
    decoder_reset(d);
    return code != 0 ? two_part(code) : unknown();
}

void keep_param(KeyDecoder& d, std::uint8_t byte) {
    if (d.param_count < sizeof d.params) {
        d.params[d.param_count++] = static_cast<char>(byte);
    } else {
        d.unusual = true;
    }
}

bool is_param(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

DecodedKeys idle_byte(KeyDecoder& d, std::uint8_t byte) {
    if (byte == ESC) {
        d.stage = AFTER_ESC;
        return none();
    }
    if (byte == 0) return two_part(CTRL_AT_SECOND_CODE);
    return one(byte);
}

// A byte that cannot belong to the open sequence: the sequence ends as one
// unknown key, and the byte counts on its own.
DecodedKeys break_off(KeyDecoder& d, std::uint8_t byte) {
    decoder_reset(d);
    DecodedKeys result = unknown();
    DecodedKeys next = idle_byte(d, byte);
    if (next.count == 1) result.keys[result.count++] = next.keys[0];
    return result;
}

// A byte inside an open CSI or SS3 sequence: parameters and intermediates
// are gathered, a final byte ends it with the key `code_of` gives.
DecodedKeys sequence_byte(KeyDecoder& d, std::uint8_t byte,
                          std::uint8_t (*code_of)(const KeyDecoder&, std::uint8_t)) {
    if (is_param(byte)) {
        keep_param(d, byte);
        return none();
    }
    if (is_intermediate(byte)) {
        d.unusual = true;
        return none();
    }
    if (is_final(byte)) return finish(d, code_of(d, byte));
    return break_off(d, byte);
}

}  // namespace

void decoder_reset(KeyDecoder& decoder) {
    decoder.stage = IDLE;
    decoder.param_count = 0;
    decoder.unusual = false;
    std::memset(decoder.params, 0, sizeof decoder.params);
}

bool decoder_waiting(const KeyDecoder& decoder) { return decoder.stage != IDLE; }

DecodedKeys decoder_take_byte(KeyDecoder& d, std::uint8_t byte) {
    switch (d.stage) {
    case AFTER_ESC:
        if (byte == '[') {
            d.stage = CSI;
            return none();
        }
        if (byte == 'O') {
            d.stage = SS3;
            return none();
        }
        if (byte == ESC) return one(ESC);  // the first was a key; the second may start a sequence
        // Esc and one more byte at once: what an Alt combination sends.
        decoder_reset(d);
        return unknown();
    case CSI:
        if (byte == '[' && d.param_count == 0 && !d.unusual) {
            d.stage = CSI_BRACKET;
            return none();
        }
        return sequence_byte(d, byte, csi_code);
    case SS3:
        return sequence_byte(d, byte, ss3_code);
    case CSI_BRACKET:
        if (byte >= 'A' && byte <= 'E') {
            return finish(d, static_cast<std::uint8_t>(F1 + (byte - 'A')));
        }
        if (is_final(byte)) return finish(d, 0);
        return break_off(d, byte);
    default:
        return idle_byte(d, byte);
    }
}

DecodedKeys decoder_take_pause(KeyDecoder& d) {
    switch (d.stage) {
    case IDLE:
        return none();
    case AFTER_ESC:
        decoder_reset(d);
        return one(ESC);
    default:
        decoder_reset(d);
        return unknown();
    }
}

}  // namespace front
