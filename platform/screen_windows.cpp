// The screen's Windows calls. A line end is CR LF on the console, in a pipe
// and in a file alike, as a DOS program's were; the program's "\n" is
// widened here. The console shows characters: the text goes to it as
// UTF-16, whatever its code page.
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

// A piece of what goes to the console, as send cuts it: no more units
// than bytes.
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

// The text a piece at a time, each "\n" widened to CR LF; to a console, a
// character cut off at the end is held back for the next call.
bool send(Stream& stream, bool console, const char* data, std::size_t length) {
    char bytes[4096 + 2];
    static_assert(CONSOLE_PIECE >= 1024 + 2 + sizeof stream.partial);
    const std::size_t piece = console ? 1024 : 4096;
    while (length > 0) {
        std::size_t n = stream.partial_length;
        std::memcpy(bytes, stream.partial, stream.partial_length);
        stream.partial_length = 0;
        for (; n < piece && length > 0; --length, ++data) {
            if (*data == '\n') bytes[n++] = '\r';
            bytes[n++] = *data;
        }
        const std::size_t tail = console && length == 0 ? incomplete_tail(bytes, n) : 0;
        std::memcpy(stream.partial, bytes + n - tail, tail);
        stream.partial_length = tail;
        const bool sent = console ? write_console(stream.handle, bytes, n - tail)
                                  : write_descriptor(reinterpret_cast<Descriptor>(stream.handle),
                                                     bytes, n, -1).ok;
        if (!sent) return false;
    }
    return true;
}

}  // namespace

bool screen_stream(int stream, bool& terminal) {
    Stream& s = streams[stream];
    s.handle = ::GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    s.partial_length = 0;
    DWORD mode = 0;
    // Started without the handle: every write is dropped.
    const bool there = s.handle != nullptr && s.handle != INVALID_HANDLE_VALUE;
    terminal = there && ::GetConsoleMode(s.handle, &mode) != 0;
    return there;
}

bool screen_send(int stream, bool terminal, const char* data, std::size_t length) {
    Stream& s = streams[stream];
    if (s.handle == nullptr || s.handle == INVALID_HANDLE_VALUE) return false;
    return send(s, terminal, data, length);
}

void screen_finish(int stream) {
    Stream& s = streams[stream];
    if (s.partial_length > 0) write_console(s.handle, s.partial, s.partial_length);
    s.partial_length = 0;
}

void show_on_terminal(Descriptor terminal, const char* text, std::size_t length) {
    Stream console;
    console.handle = reinterpret_cast<HANDLE>(terminal);
    send(console, true, text, length);
}

}  // namespace platform
