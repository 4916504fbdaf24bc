#include "platform/console.hpp"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/wipe.hpp"
#include "platform/ending.hpp"
#include "platform/screen.hpp"
#include "platform/system.hpp"
#include "platform/wide_text.hpp"

namespace platform {
namespace {

// The console's key events come with a character (UTF-16) or without one
// (a virtual key and a scan code); those without get the PC keyboard's
// second codes, with Shift, Ctrl or Alt its codes for those combinations.
struct ExtendedKey {
    WORD virtual_key;
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey EXTENDED_KEYS[] = {
    {VK_F1, 59, 84, 94, 104},       {VK_F2, 60, 85, 95, 105},      {VK_F3, 61, 86, 96, 106},
    {VK_F4, 62, 87, 97, 107},       {VK_F5, 63, 88, 98, 108},      {VK_F6, 64, 89, 99, 109},
    {VK_F7, 65, 90, 100, 110},      {VK_F8, 66, 91, 101, 111},     {VK_F9, 67, 92, 102, 112},
    {VK_F10, 68, 93, 103, 113},     {VK_F11, 133, 135, 137, 139},  {VK_F12, 134, 136, 138, 140},
    {VK_HOME, 71, 71, 119, 151},    {VK_UP, 72, 72, 141, 152},     {VK_PRIOR, 73, 73, 132, 153},
    {VK_LEFT, 75, 75, 115, 155},    {VK_RIGHT, 77, 77, 116, 157},  {VK_END, 79, 79, 117, 159},
    {VK_DOWN, 80, 80, 145, 160},    {VK_NEXT, 81, 81, 118, 161},   {VK_INSERT, 82, 82, 146, 162},
    {VK_DELETE, 83, 83, 147, 163},
};

// Keys that only change others or lock a state give no key.
bool is_modifier(WORD virtual_key) {
    switch (virtual_key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT:
    case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_CAPITAL:
    case VK_NUMLOCK: case VK_SCROLL: case VK_LWIN: case VK_RWIN:
        return true;
    default:
        return false;
    }
}

// The PC keyboard's character codes of keys that a console may give
// without one (wine's Esc).
wchar_t plain_character(WORD virtual_key) {
    switch (virtual_key) {
    case VK_ESCAPE: return 27;
    case VK_RETURN: return 13;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    default: return 0;
    }
}

// The second code of a key without a character; 0 when it gives no key.
std::uint8_t second_code(const KEY_EVENT_RECORD& key) {
    if (is_modifier(key.wVirtualKeyCode)) return 0;
    DWORD state = key.dwControlKeyState;
    for (const ExtendedKey& k : EXTENDED_KEYS) {
        if (k.virtual_key != key.wVirtualKeyCode) continue;
        if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) return k.alt;
        if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) return k.ctrl;
        if (state & SHIFT_PRESSED) return k.shift;
        return k.plain;
    }
    // Any other key (Ctrl-@ among them) gives its scan code, as on a PC.
    return key.wVirtualScanCode <= 0xFF ? static_cast<std::uint8_t>(key.wVirtualScanCode) : 0;
}

// Process-wide, for the console's event handler, which runs on a thread of
// its own.
HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD original_mode = 0;
volatile LONG console_held = 0;

// The console's ending duties. Ctrl-Break, closing the window, logging off
// and shutting down end the process, the console's mode given back first
// and keys typed but not read discarded.
void give_back_console() {
    if (::InterlockedExchange(&console_held, 0) == 1) {
        ::FlushConsoleInputBuffer(console_input);
        ::SetConsoleMode(console_input, original_mode);
    }
}

// With processed input off, the keyboard's Ctrl-C is a key, but a console
// may still send it as an event (wine's from a terminal, or another
// program's GenerateConsoleCtrlEvent): it goes into the input as the key.
void ctrl_c_as_key() {
    if (console_held != 1) return;
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = 'C';
    record.Event.KeyEvent.uChar.UnicodeChar = 3;
    record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    ::WriteConsoleInputW(console_input, &record, 1, &written);
}

constexpr TerminalDuty TERMINAL_DUTY{give_back_console, nullptr, ctrl_c_as_key};

// Queues the keys of one key event; false when it gives none.
bool take_event(PendingKeys& pending, const KEY_EVENT_RECORD& key) {
    wchar_t unit = key.uChar.UnicodeChar;
    // A character made on the numeric keypad with Alt comes as Alt goes up.
    bool typed_with_alt = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && unit != 0;
    if (!key.bKeyDown && !typed_with_alt) return false;
    if (unit == 0) unit = plain_character(key.wVirtualKeyCode);
    pending.count = 0;
    pending.next = 0;
    pending.repeats = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
    if (unit == 0) {
        std::uint8_t second = second_code(key);
        if (second == 0) return false;
        pending.keys[pending.count++] = static_cast<std::uint16_t>(TWO_PART_KEY + second);
        return true;
    }
    if (unit >= 0xD800 && unit < 0xDC00) {
        pending.high_surrogate = unit;
        return false;
    }
    wchar_t units[2] = {pending.high_surrogate, unit};
    bool pair = pending.high_surrogate != 0 && unit >= 0xDC00 && unit < 0xE000;
    pending.high_surrogate = 0;
    // A character is the bytes of its UTF-8 form, as on every system, so
    // that a phrase gives the same key wherever it is typed.
    char bytes[4];
    std::size_t n = pair ? utf8_from_utf16(units, 2, bytes) : utf8_from_utf16(units + 1, 1, bytes);
    for (std::size_t i = 0; i < n; ++i) pending.keys[pending.count++] = static_cast<std::uint8_t>(bytes[i]);
    base::secure_wipe(bytes, sizeof bytes);
    base::secure_wipe(units, sizeof units);
    return true;
}

HANDLE open_console(const wchar_t* name) {
    return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
}

void close_if_open(HANDLE& handle) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

bool console_info(HANDLE output, CONSOLE_SCREEN_BUFFER_INFO& info) {
    return output != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(output, &info) &&
           info.dwSize.X > 0;
}

void blank_at(HANDLE output, COORD at, DWORD length) {
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(output, L' ', length, at, &done);
}

// Waits for the next key event that gives keys; false once nothing more
// can come.
bool refill(ConsoleState& state, bool& ended) {
    if (ended) return false;
    out_flush();
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!::ReadConsoleInputW(state.input, &record, 1, &got)) {
            ended = true;
            return false;
        }
        bool keys = got == 1 && record.EventType == KEY_EVENT &&
                    take_event(state.pending, record.Event.KeyEvent);
        base::secure_wipe(&record, sizeof record);
        if (keys) return true;
    }
}

}  // namespace

Console::Console() {
    state_.output = INVALID_HANDLE_VALUE;
    state_.input = open_console(L"CONIN$");
    DWORD mode = 0;
    if (state_.input != INVALID_HANDLE_VALUE && ::GetConsoleMode(state_.input, &mode)) {
        state_.output = open_console(L"CONOUT$");
    }
    if (state_.output != INVALID_HANDLE_VALUE) {
        terminal_ = true;
        original_mode = mode;
        // Key events read one by one never echo; with processed input off
        // Ctrl-C is a key, and with terminal input off a cursor key is a key
        // rather than a sequence.
        DWORD raw = mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                               ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT |
                                               ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT);
        console_input = state_.input;
        ::InterlockedExchange(&console_held, 1);
        set_terminal_duty(TERMINAL_DUTY);
        ::SetConsoleMode(state_.input, raw);
        ready_ = true;
        return;
    }
    close_if_open(state_.input);
}

Console::~Console() {
    if (terminal_) {
        give_back_console();
        clear_terminal_duty();
        close_if_open(state_.input);
        close_if_open(state_.output);
        console_input = INVALID_HANDLE_VALUE;
    }
    // Keys typed for the pass phrase may still be in here: all of it goes.
    base::secure_wipe(&state_, sizeof state_);
}

void Console::show(const char* text) {
    const auto output = reinterpret_cast<Descriptor>(state_.output);
    if (terminal_) show_on_terminal(output, text, std::strlen(text));
}

// The console's own positions, rather than backspaces, which do not go
// back over a row's end: the first star's row is found from the cursor
// after them, so that a screen that scrolled is allowed for.
void Console::stars_shown() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!console_info(state_.output, info)) return;
    width_ = static_cast<unsigned>(info.dwSize.X);
    // Right after a star in the last column the cursor stands at the next
    // row's start or, where the console waits for a character, still there.
    unsigned row = stars_ / width_;
    if (stars_ % width_ == 0 && info.dwCursorPosition.X != 0) --row;
    state_.stars_row = info.dwCursorPosition.Y - static_cast<int>(row);
}

bool Console::erase_in_place() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (width_ == 0 || !console_info(state_.output, info)) return false;
    COORD at{static_cast<SHORT>(stars_ % width_), static_cast<SHORT>(state_.stars_row + stars_ / width_)};
    blank_at(state_.output, at, 1);
    ::SetConsoleCursorPosition(state_.output, at);
    return true;
}

// Every row the stars took blanked; the cursor goes on to the line after
// the first, as after one row.
bool Console::blank_star_rows() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (most_stars_ == 0 || width_ == 0 || !console_info(state_.output, info)) return false;
    COORD first{0, static_cast<SHORT>(state_.stars_row)};
    const unsigned rows = (most_stars_ - 1) / width_ + 1;
    blank_at(state_.output, first, static_cast<DWORD>(rows * width_));
    ::SetConsoleCursorPosition(state_.output, first);
    show("\n");
    return true;
}

ConsoleInput Console::read_input(int) {
    if (!ready_) return ConsoleInput{ConsoleInput::end, 0};
    PendingKeys& pending = state_.pending;
    if (pending.next >= pending.count) {
        if (pending.repeats > 1) {
            --pending.repeats;
            pending.next = 0;
        } else if (!refill(state_, ended_)) {
            return ConsoleInput{ConsoleInput::end, 0};
        }
    }
    return ConsoleInput{ConsoleInput::key, pending.keys[pending.next++]};
}

}  // namespace platform
