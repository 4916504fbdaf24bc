#include "platform/process.hpp"

#include <windows.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "base/wipe.hpp"
#include "platform/screen.hpp"
#include "platform/wide_text.hpp"

namespace platform {
namespace {

// Windows takes command lines of up to 32767 units; one more is the end.
constexpr std::size_t LINE_MAX_UNITS = 32767;
char word_text[(UTF8_PER_UNIT + 1) * LINE_MAX_UNITS + 1];
char* word_starts[LINE_MAX_UNITS + 1];
std::size_t word_offsets[LINE_MAX_UNITS + 1];
std::size_t word_count = 0;
std::size_t line_length = 0;

}  // namespace

void process_init() {
    // A drive without a medium or a failing device must give an error the
    // run reports, not a dialog box that waits for someone to click.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    out_init();
}

CommandWords command_words(int argc, char** argv) {
    // The C runtime's argv follows other quoting rules and the system's
    // code page; the wide command line holds what was typed. The
    // runtime's copies are never used, and may hold a pass phrase.
    for (int i = 0; i < argc && argv != nullptr; ++i) {
        if (argv[i] != nullptr) base::secure_wipe(argv[i], std::strlen(argv[i]));
    }
    const wchar_t* line = ::GetCommandLineW();
    line_length = line != nullptr ? std::wcslen(line) : 0;
    if (line_length > LINE_MAX_UNITS) line_length = LINE_MAX_UNITS;
    word_count = split_command_line(line, line_length, word_text, word_starts, word_offsets);
    if (word_count == 0) return CommandWords{0, word_starts};
    return CommandWords{static_cast<int>(word_count - 1), word_starts + 1};
}

void hide_command_words_from(int first) {
    // The wide command line lives in the process parameters, where other
    // processes read it; it is plain memory of this process.
    std::size_t word = static_cast<std::size_t>(first) + 1;
    if (first < 0 || word >= word_count) return;
    wchar_t* line = ::GetCommandLineW();
    for (std::size_t i = word_offsets[word]; i < line_length; ++i) line[i] = L' ';
}

void process_exit(int status) {
    out_flush();
    std::exit(status);
}

const char* environment_value(const char* name) {
    // Only QUELM_KEY is ever asked for: one value is kept, until the next call.
    static std::string value;
    std::wstring wide_name = utf16_from_utf8<wchar_t>(name, std::char_traits<char>::length(name));
    // The size asked for includes the terminating zero; the variable may
    // change between two calls, so ask until the value fits.
    std::wstring wide(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), wide.data(),
                                              static_cast<DWORD>(wide.size()));
        if (got == 0) {
            // 0 is both "not defined" and "defined and empty".
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
            wide.clear();
            break;
        }
        if (got < wide.size()) {
            wide.resize(got);
            break;
        }
        wide.assign(got, L'\0');
    }
    base::secure_wipe(value.data(), value.size());
    value.assign(UTF8_PER_UNIT * wide.size(), '\0');
    value.resize(utf8_from_utf16(wide.data(), wide.size(), value.data()));
    base::secure_wipe(wide.data(), wide.size() * sizeof(wchar_t));
    return value.c_str();
}

std::int64_t calendar_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::uint64_t monotonic_nanoseconds() {
    LARGE_INTEGER frequency, now;
    if (!::QueryPerformanceFrequency(&frequency) || !::QueryPerformanceCounter(&now) ||
        frequency.QuadPart <= 0 || now.QuadPart < 0) {
        return 0;
    }
    // Whole seconds and the rest apart, so that the product cannot overflow.
    auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / per_second * 1000000000u + ticks % per_second * 1000000000u / per_second;
}

unsigned usable_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
    }
    DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

}  // namespace platform
