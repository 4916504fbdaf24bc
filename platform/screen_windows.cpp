#include "platform/screen.hpp"

#include <windows.h>

#include <cstring>

#include "platform/wide_text.hpp"

namespace platform {
namespace {

// A line end on Windows is a carriage return and a line feed, on the
// console, in a pipe and in a file alike, as a DOS program's were; the
// program's texts hold "\n" alone, and each one is widened here.
HANDLE out_handle = INVALID_HANDLE_VALUE;
bool console = false;  // standard output is the console: written at once, as UTF-16
bool broken = false;   // the reader went away: stop trying
char pending[8192];
std::size_t pending_length = 0;
// The start of a UTF-8 sequence whose end is still to come.
char partial[4];
std::size_t partial_length = 0;

void write_bytes(const char* data, std::size_t length) {
    while (length > 0 && !broken) {
        DWORD part = length > 65536 ? 65536 : static_cast<DWORD>(length);
        DWORD done = 0;
        if (!::WriteFile(out_handle, data, part, &done, nullptr) || done == 0) {
            broken = true;  // closed pipe, full disk: the run goes on without a screen
            return;
        }
        data += done;
        length -= done;
    }
}

void write_wide(const wchar_t* text, std::size_t length) {
    while (length > 0 && !broken) {
        DWORD done = 0;
        if (!::WriteConsoleW(out_handle, text, static_cast<DWORD>(length), &done, nullptr) ||
            done == 0) {
            broken = true;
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

void write_utf8_to_console(const char* bytes, std::size_t length) {
    std::wstring wide = utf16_from_utf8<wchar_t>(bytes, length);
    write_wide(wide.data(), wide.size());
}

// The console shows characters, not bytes: the text goes to it as UTF-16,
// whatever code page it was set to. A sequence cut off at the end of one
// write is completed by the next.
void write_console(const char* data, std::size_t length) {
    char bytes[1024 + 2 + sizeof partial];
    while (length > 0) {
        std::size_t n = partial_length;
        std::memcpy(bytes, partial, partial_length);
        partial_length = 0;
        while (n < 1024 && length > 0) {
            if (*data == '\n') bytes[n++] = '\r';
            bytes[n++] = *data++;
            --length;
        }
        std::size_t tail = length == 0 ? incomplete_tail(bytes, n) : 0;
        std::memcpy(partial, bytes + n - tail, tail);
        partial_length = tail;
        write_utf8_to_console(bytes, n - tail);
    }
}

void keep(const char* data, std::size_t length) {
    if (pending_length + length > sizeof pending) {
        out_flush();
        if (length > sizeof pending) {
            write_bytes(data, length);
            return;
        }
    }
    std::memcpy(pending + pending_length, data, length);
    pending_length += length;
}

}  // namespace

namespace {

void use_handle(DWORD which) {
    out_handle = ::GetStdHandle(which);
    DWORD mode = 0;
    console = out_handle != nullptr && out_handle != INVALID_HANDLE_VALUE &&
              ::GetConsoleMode(out_handle, &mode) != 0;
    // No standard output at all (a program started without one): every
    // write is dropped.
    broken = out_handle == nullptr || out_handle == INVALID_HANDLE_VALUE;
}

}  // namespace

void out_init() {
    use_handle(STD_OUTPUT_HANDLE);
    pending_length = 0;
    partial_length = 0;
}

void out_to_standard_error() {
    out_flush();
    use_handle(STD_ERROR_HANDLE);
}

bool out_is_terminal() { return console; }

void out_flush() {
    if (partial_length > 0) {
        write_utf8_to_console(partial, partial_length);
        partial_length = 0;
    }
    if (pending_length > 0) {
        write_bytes(pending, pending_length);
        pending_length = 0;
    }
}

void out_write(const char* data, std::size_t length) {
    if (console) {
        write_console(data, length);
        return;
    }
    const char* end = data + length;
    while (data < end) {
        const void* found = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        const char* line_end = found ? static_cast<const char*>(found) : end;
        keep(data, static_cast<std::size_t>(line_end - data));
        if (line_end == end) break;
        keep("\r\n", 2);
        data = line_end + 1;
    }
}

}  // namespace platform
