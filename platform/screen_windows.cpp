#include "platform/screen.hpp"

#include <windows.h>

#include <cstring>

#include "platform/wide_text.hpp"

namespace platform {
namespace {

// A line end on Windows is a carriage return and a line feed, on the
// console, in a pipe and in a file alike, as a DOS program's were; the
// program's texts hold "\n" alone, and each one is widened here.
//
// One stream of the screen: the console, written at once as UTF-16, or a
// pipe or file, whose piece of a line waits for its end.
struct Screen {
    HANDLE handle;
    bool console;
    bool broken;  // the reader went away: stop trying
    char pending[4096];
    std::size_t pending_length;
    // The start of a UTF-8 sequence whose end is still to come.
    char partial[4];
    std::size_t partial_length;
};

Screen standard_output{INVALID_HANDLE_VALUE, false, true, {}, 0, {}, 0};
Screen standard_error{INVALID_HANDLE_VALUE, false, true, {}, 0, {}, 0};
// Where the out_ lines go: standard output, or standard error.
Screen* out_screen = &standard_output;

void write_bytes(Screen& screen, const char* data, std::size_t length) {
    while (length > 0 && !screen.broken) {
        DWORD part = length > 65536 ? 65536 : static_cast<DWORD>(length);
        DWORD done = 0;
        if (!::WriteFile(screen.handle, data, part, &done, nullptr) || done == 0) {
            screen.broken = true;  // closed pipe, full disk: the run goes on without a screen
            return;
        }
        data += done;
        length -= done;
    }
}

void write_wide(Screen& screen, const wchar_t* text, std::size_t length) {
    while (length > 0 && !screen.broken) {
        DWORD done = 0;
        if (!::WriteConsoleW(screen.handle, text, static_cast<DWORD>(length), &done, nullptr) ||
            done == 0) {
            screen.broken = true;
            return;
        }
        text += done;
        length -= done;
    }
}

// How many bytes at the end of `data` begin a UTF-8 sequence that is not
// complete yet.
std::size_t incomplete_tail(const char* data, std::size_t length) {
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        auto b = static_cast<std::uint8_t>(data[length - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t needs = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return needs > back ? back : 0;
    }
    return 0;
}

void write_utf8_to_console(Screen& screen, const char* bytes, std::size_t length) {
    std::wstring wide = utf16_from_utf8<wchar_t>(bytes, length);
    write_wide(screen, wide.data(), wide.size());
}

// The console shows characters, not bytes: the text goes to it as UTF-16,
// whatever code page it was set to. A sequence cut off at the end of one
// write is completed by the next.
void write_console(Screen& screen, const char* data, std::size_t length) {
    char bytes[1024 + 2 + sizeof screen.partial];
    while (length > 0) {
        std::size_t n = screen.partial_length;
        std::memcpy(bytes, screen.partial, screen.partial_length);
        screen.partial_length = 0;
        while (n < 1024 && length > 0) {
            if (*data == '\n') bytes[n++] = '\r';
            bytes[n++] = *data++;
            --length;
        }
        std::size_t tail = length == 0 ? incomplete_tail(bytes, n) : 0;
        std::memcpy(screen.partial, bytes + n - tail, tail);
        screen.partial_length = tail;
        write_utf8_to_console(screen, bytes, n - tail);
    }
}

void flush(Screen& screen) {
    if (screen.partial_length > 0) {
        write_utf8_to_console(screen, screen.partial, screen.partial_length);
        screen.partial_length = 0;
    }
    if (screen.pending_length > 0) {
        write_bytes(screen, screen.pending, screen.pending_length);
        screen.pending_length = 0;
    }
}

void keep(Screen& screen, const char* data, std::size_t length) {
    if (screen.pending_length + length > sizeof screen.pending) {
        flush(screen);
        if (length > sizeof screen.pending) {
            write_bytes(screen, data, length);
            return;
        }
    }
    std::memcpy(screen.pending + screen.pending_length, data, length);
    screen.pending_length += length;
}

void write_screen(Screen& screen, const char* data, std::size_t length) {
    // Whatever the other stream holds came first.
    flush(&screen == &standard_error ? *out_screen : standard_error);
    if (screen.console) {
        write_console(screen, data, length);
        return;
    }
    const char* end = data + length;
    while (data < end) {
        const void* found = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        const char* line_end = found ? static_cast<const char*>(found) : end;
        keep(screen, data, static_cast<std::size_t>(line_end - data));
        if (line_end == end) break;
        keep(screen, "\r\n", 2);
        data = line_end + 1;
    }
    // Every whole line at once; a piece of one waits for its end.
    std::size_t whole = screen.pending_length;
    while (whole > 0 && screen.pending[whole - 1] != '\n') --whole;
    if (whole == 0) return;
    write_bytes(screen, screen.pending, whole);
    std::memmove(screen.pending, screen.pending + whole, screen.pending_length - whole);
    screen.pending_length -= whole;
}

void use_handle(Screen& screen, DWORD which) {
    screen.handle = ::GetStdHandle(which);
    DWORD mode = 0;
    screen.console = screen.handle != nullptr && screen.handle != INVALID_HANDLE_VALUE &&
                     ::GetConsoleMode(screen.handle, &mode) != 0;
    // No such handle at all (a program started without one): every write
    // is dropped.
    screen.broken = screen.handle == nullptr || screen.handle == INVALID_HANDLE_VALUE;
    screen.pending_length = 0;
    screen.partial_length = 0;
}

}  // namespace

void out_init() {
    use_handle(standard_output, STD_OUTPUT_HANDLE);
    use_handle(standard_error, STD_ERROR_HANDLE);
    out_screen = &standard_output;
}

void out_to_standard_error() {
    flush(*out_screen);
    out_screen = &standard_error;
}

bool out_is_terminal() { return out_screen->console; }
bool err_is_terminal() { return standard_error.console; }

void out_flush() {
    flush(standard_output);
    flush(standard_error);
}

void out_write(const char* data, std::size_t length) { write_screen(*out_screen, data, length); }
void err_write(const char* data, std::size_t length) { write_screen(standard_error, data, length); }

}  // namespace platform
