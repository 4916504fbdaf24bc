// Screen output the same on every system, on top of each system's
// out_write.
#include "platform/screen.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

void out_text(const char* text) { out_write(text, std::strlen(text)); }

void out_line(const char* text) {
    out_text(text);
    out_write("\n", 1);
}

void out_format(const char* format, ...) {
    // Two names of at most 4095 bytes and a short text always fit.
    char text[12288];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    std::size_t n = static_cast<std::size_t>(length);
    out_write(text, n < sizeof text ? n : sizeof text - 1);
}

namespace {

// The length of the whole UTF-8 character at `at`, or 0 when the bytes
// there are none; `end` bounds it.
std::size_t utf8_length(const unsigned char* at, const unsigned char* end) {
    unsigned char lead = at[0];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - at) < length) return 0;
    if (at[1] < low || at[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at[i] < 0x80 || at[i] > 0xBF) return 0;
    }
    return length;
}

}  // namespace

ShownName::ShownName(const char* name) {
    std::size_t length = std::strlen(name);
    if (length > sizeof text_ - 1) length = sizeof text_ - 1;
    if (!out_is_terminal()) {
        std::memcpy(text_, name, length);
        text_[length] = '\0';
        return;
    }
    const auto* at = reinterpret_cast<const unsigned char*>(name);
    const unsigned char* end = at + length;
    std::size_t shown = 0;
    while (at < end) {
        std::size_t whole = utf8_length(at, end);
        const bool c1 = whole == 2 && at[0] == 0xC2 && at[1] <= 0x9F;
        if (whole == 0) {
            // A byte of no whole character: 0x80 to 0x9F is C1 to an
            // 8-bit terminal; the others show as whatever they show.
            text_[shown++] = *at <= 0x9F && *at >= 0x80 ? '?' : static_cast<char>(*at);
            ++at;
        } else if (c1 || (whole == 1 && (*at < 0x20 || *at == 0x7F))) {
            text_[shown++] = '?';
            at += whole;
        } else {
            std::memcpy(text_ + shown, at, whole);
            shown += whole;
            at += whole;
        }
    }
    text_[shown] = '\0';
}

void out_failure(const char* what, const char* name, const char* reason) {
    out_format("%s %s\n", what, ShownName(name).text());
    if (reason != nullptr) out_line(reason);
}

}  // namespace platform
