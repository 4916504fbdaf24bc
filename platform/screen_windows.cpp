// The screen's Windows calls. A line end on Windows is a carriage return
// and a line feed, on the console, in a pipe and in a file alike, as a DOS
// program's were; the program's texts hold "\n" alone, and each one is
// widened here. The console shows characters, not bytes: the text goes to
// it as UTF-16, whatever code page it was set to.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/system.hpp"
#include "platform/wide_text.hpp"

namespace platform {
namespace {

// A stream's handle, and on a console the start of a UTF-8 sequence whose
// end is still to come.
struct Stream {
    HANDLE handle = INVALID_HANDLE_VALUE;
    char partial[4] = {};
    std::size_t partial_length = 0;
};

Stream streams[3];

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

// A piece of what goes to the console, as send_to_console cuts it: no
// unit more than it has bytes.
constexpr std::size_t CONSOLE_PIECE = 1024 + 2 + 4;

// Without allocating: base::msg::OUT_OF_MEMORY goes this way too.
bool write_console(HANDLE console, const char* bytes, std::size_t length) {
    wchar_t wide[CONSOLE_PIECE];
    std::size_t left = 0;
    put_utf16_of_utf8<wchar_t>(bytes, length, [&](wchar_t unit) {
        if (left < CONSOLE_PIECE) wide[left++] = unit;
    });
    const wchar_t* at = wide;
    while (left > 0) {
        DWORD done = 0;
        if (!::WriteConsoleW(console, at, static_cast<DWORD>(left), &done, nullptr) || done == 0) {
            return false;
        }
        at += done;
        left -= done;
    }
    return true;
}

// A sequence cut off at the end of one call is completed by the next.
bool send_to_console(Stream& stream, const char* data, std::size_t length) {
    char bytes[CONSOLE_PIECE];
    static_assert(CONSOLE_PIECE >= 1024 + 2 + sizeof stream.partial);
    while (length > 0) {
        std::size_t n = stream.partial_length;
        std::memcpy(bytes, stream.partial, stream.partial_length);
        stream.partial_length = 0;
        while (n < 1024 && length > 0) {
            if (*data == '\n') bytes[n++] = '\r';
            bytes[n++] = *data++;
            --length;
        }
        std::size_t tail = length == 0 ? incomplete_tail(bytes, n) : 0;
        std::memcpy(stream.partial, bytes + n - tail, tail);
        stream.partial_length = tail;
        if (!write_console(stream.handle, bytes, n - tail)) return false;
    }
    return true;
}

bool send_lines(HANDLE handle, const char* data, std::size_t length) {
    char widened[2 * 4096];
    while (length > 0) {
        std::size_t n = 0;
        for (; length > 0 && n < 4096; --length, ++data) {
            if (*data == '\n') widened[n++] = '\r';
            widened[n++] = *data;
        }
        const auto fd = reinterpret_cast<Descriptor>(handle);
        if (!write_descriptor(fd, widened, n, -1).ok) return false;
    }
    return true;
}

}  // namespace

bool screen_stream(int stream, bool& terminal) {
    Stream& s = streams[stream];
    s.handle = ::GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    s.partial_length = 0;
    DWORD mode = 0;
    // No such handle at all (a program started without one): every write
    // is dropped.
    const bool there = s.handle != nullptr && s.handle != INVALID_HANDLE_VALUE;
    terminal = there && ::GetConsoleMode(s.handle, &mode) != 0;
    return there;
}

bool screen_send(int stream, bool terminal, const char* data, std::size_t length) {
    Stream& s = streams[stream];
    if (s.handle == nullptr || s.handle == INVALID_HANDLE_VALUE) return false;
    return terminal ? send_to_console(s, data, length) : send_lines(s.handle, data, length);
}

void screen_finish(int stream) {
    Stream& s = streams[stream];
    if (s.partial_length > 0) write_console(s.handle, s.partial, s.partial_length);
    s.partial_length = 0;
}

void show_on_terminal(Descriptor terminal, const char* text, std::size_t length) {
    Stream console;
    console.handle = reinterpret_cast<HANDLE>(terminal);
    send_to_console(console, text, length);
}

}  // namespace platform
