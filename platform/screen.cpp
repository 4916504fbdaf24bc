// Screen output the same on every system, on top of each system's
// out_write.
#include "platform/screen.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/utf8.hpp"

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
        const base::Utf8Character character = base::utf8_character(at, end);
        const std::size_t whole = character.length;
        if (whole == 0) {
            // A byte of no whole character: 0x80 to 0x9F is C1 to an
            // 8-bit terminal; the others show as whatever they show.
            text_[shown++] = *at >= 0x80 && *at <= 0x9F ? '?' : static_cast<char>(*at);
            ++at;
        } else if (character.code < 0x20 || (character.code >= 0x7F && character.code <= 0x9F)) {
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
