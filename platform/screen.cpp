// Screen output the same on every system, over each system's writes
// (platform/system.hpp).
#include "platform/screen.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/utf8.hpp"
#include "platform/system.hpp"

namespace platform {

namespace {

// One stream of the screen, and the piece of a line that waits for its
// end.
struct Screen {
    int stream;     // 1 standard output, 2 standard error
    bool terminal;  // every call written at once
    bool broken;    // the reader went away, or there is no such stream: stop trying
    char pending[4096];
    std::size_t pending_length;
};

Screen standard_output{1, true, false, {}, 0};
Screen standard_error{2, true, false, {}, 0};
// Where the out_ lines go: standard output, or standard error.
Screen* out_screen = &standard_output;

// A closed pipe or a full disk: the run goes on without a screen.
void send(Screen& screen, const char* data, std::size_t length) {
    if (!screen.broken && length > 0) {
        screen.broken = !screen_send(screen.stream, screen.terminal, data, length);
    }
}

void flush(Screen& screen) {
    if (screen.terminal && !screen.broken) screen_finish(screen.stream);
    send(screen, screen.pending, screen.pending_length);
    screen.pending_length = 0;
}

void keep(Screen& screen, const char* data, std::size_t length) {
    if (screen.pending_length + length > sizeof screen.pending) {
        flush(screen);
        if (length > sizeof screen.pending) {
            send(screen, data, length);
            return;
        }
    }
    std::memcpy(screen.pending + screen.pending_length, data, length);
    screen.pending_length += length;
}

void write_screen(Screen& screen, const char* data, std::size_t length) {
    // Whatever the other stream holds came first.
    flush(&screen == &standard_error ? *out_screen : standard_error);
    if (screen.terminal) {
        send(screen, data, length);
        return;
    }
    // Up to the last line end at once; the rest waits for its end.
    const char* end = data + length;
    const char* last_end = end;
    while (last_end > data && last_end[-1] != '\n') --last_end;
    if (last_end > data) {
        keep(screen, data, static_cast<std::size_t>(last_end - data));
        flush(screen);
    }
    if (last_end < end) keep(screen, last_end, static_cast<std::size_t>(end - last_end));
}

void use_stream(Screen& screen) {
    screen.broken = !screen_stream(screen.stream, screen.terminal);
    screen.pending_length = 0;
}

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

void out_init() {
    use_stream(standard_output);
    use_stream(standard_error);
    out_screen = &standard_output;
}

void out_to_standard_error() {
    flush(*out_screen);
    out_screen = &standard_error;
}

bool out_is_terminal() { return out_screen->terminal; }
bool err_is_terminal() { return standard_error.terminal; }

void out_flush() {
    flush(standard_output);
    flush(standard_error);
}

void out_write(const char* data, std::size_t length) { write_screen(*out_screen, data, length); }
void err_write(const char* data, std::size_t length) { write_screen(standard_error, data, length); }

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
    err_format(what, ShownName(name, Stream::err).text());
    err_write("\n", 1);
    if (reason != nullptr) err_line(reason);
}

}  // namespace platform
