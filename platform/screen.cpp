// Screen output the same on every system, on top of each system's
// out_write and err_write.
#include "platform/screen.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/utf8.hpp"

namespace platform {

namespace {

using Write = void (*)(const char* data, std::size_t length);

__attribute__((format(printf, 2, 0))) void write_format(Write write, const char* format,
                                                         va_list args) {
    // Two names of at most 4095 bytes and a short text always fit.
    char text[12288];
    int length = std::vsnprintf(text, sizeof text, format, args);
    if (length < 0) return;
    std::size_t n = static_cast<std::size_t>(length);
    write(text, n < sizeof text ? n : sizeof text - 1);
}

}  // namespace

void out_text(const char* text) { out_write(text, std::strlen(text)); }

void out_line(const char* text) {
    out_text(text);
    out_write("\n", 1);
}

void out_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_format(out_write, format, args);
    va_end(args);
}

void err_text(const char* text) { err_write(text, std::strlen(text)); }

void err_line(const char* text) {
    err_text(text);
    err_write("\n", 1);
}

void err_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_format(err_write, format, args);
    va_end(args);
}

ShownName::ShownName(const char* name, Stream stream) {
    std::size_t length = std::strlen(name);
    if (length > sizeof text_ - 1) length = sizeof text_ - 1;
    if (!(stream == Stream::out ? out_is_terminal() : err_is_terminal())) {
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

void err_failure(const char* what, const char* name, const char* reason) {
    err_format("%s %s\n", what, ShownName(name, Stream::err).text());
    if (reason != nullptr) err_line(reason);
}

}  // namespace platform
