#include "platform/process.hpp"

#include <windows.h>
#include <winternl.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "platform/owner_only_windows.hpp"
#include "platform/screen.hpp"
#include "platform/wide_text.hpp"

namespace platform {

extern const char* const MORE_HELP = base::msg::MORE_HELP_WINDOWS;
namespace {

// Windows takes command lines of up to 32767 units; one more is the end.
constexpr std::size_t LINE_MAX_UNITS = 32767;
char word_text[(UTF8_PER_UNIT + 1) * LINE_MAX_UNITS + 1];
char* word_starts[LINE_MAX_UNITS + 1];
std::size_t word_offsets[LINE_MAX_UNITS + 1];
std::size_t word_count = 0;
std::size_t line_length = 0;

// A crash ends the process at once: no report and no dump, which would
// hold the pass phrase and the key.
LONG WINAPI end_at_once(EXCEPTION_POINTERS* info) {
    ::TerminateProcess(::GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Its user may see that the process runs, wait for it and end it, but not
// read its memory, debug it or take its handles (a holder of the debug
// privilege passes over this, as root does on Linux).
void close_process_to_others() {
    OwnerOnly access;
    const DWORD allowed =
        PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE | READ_CONTROL;
    if (make_owner_only(access, allowed) != 0) return;
    ::SetKernelObjectSecurity(::GetCurrentProcess(), DACL_SECURITY_INFORMATION, &access.descriptor);
}

// The process parameters as the system lays them out: the documented
// fields, then the environment block.
struct ProcessParameters {
    RTL_USER_PROCESS_PARAMETERS known;
    wchar_t* environment;
};

ProcessParameters* process_parameters() {
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info{};
    if (query == nullptr ||
        query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr) != 0 ||
        info.PebBaseAddress == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ProcessParameters*>(info.PebBaseAddress->ProcessParameters);
}

unsigned folded(unsigned unit) { return unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit; }

// Whether `entry` ("NAME=value") is the variable `name`, regardless of case.
template <class Unit>
bool is_entry_of(const Unit* entry, const std::wstring& name) {
    using Code = std::make_unsigned_t<Unit>;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (entry[i] == 0) return false;
        if (folded(static_cast<Code>(entry[i])) != folded(static_cast<Code>(name[i]))) return false;
    }
    return entry[name.size()] == Unit('=');
}

// The value taken out of the block where it lies: the strings after it
// move up, the units freed at the end become zero, and the variable reads
// as defined and empty.
void wipe_in_block(wchar_t* block, const std::wstring& name) {
    wchar_t* entry = block;
    while (*entry != L'\0' && !is_entry_of(entry, name)) entry += std::wcslen(entry) + 1;
    if (*entry == L'\0') return;
    wchar_t* value = entry + name.size() + 1;
    std::size_t value_length = std::wcslen(value);
    wchar_t* end = value + value_length + 1;
    while (*end != L'\0') end += std::wcslen(end) + 1;
    ++end;  // past the block's closing zero
    wchar_t* rest = value + value_length;
    std::memmove(value, rest, static_cast<std::size_t>(end - rest) * sizeof(wchar_t));
    base::secure_wipe(end - value_length, value_length * sizeof(wchar_t));
}

// The value lookups keep their copy here, until the next one.
std::string environment_copy;

}  // namespace

void process_close_early() {}

// TerminateProcess, not _Exit (ExitProcess), which lets the other threads'
// ends run first: one ending meanwhile may leave the process killed rather
// than ended with its status (wine does).
void process_exit_now(int status) {
    out_flush();
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

void process_init() {
    // A drive without a medium gives an error the run reports, not a dialog
    // that waits for a click; nor does a crash.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(end_at_once);
    close_process_to_others();
    out_init();
}

CommandWords command_words(int argc, char** argv) {
    // The C runtime's argv follows other quoting rules and the code page;
    // the wide command line holds what was typed. The runtime's unused
    // copies may hold a pass phrase.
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
    // The process parameters, where others read it, are this process's
    // own memory.
    std::size_t word = static_cast<std::size_t>(first) + 1;
    if (first < 0 || word >= word_count) return;
    wchar_t* line = ::GetCommandLineW();
    for (std::size_t i = word_offsets[word]; i < line_length; ++i) line[i] = L' ';
}

const char* environment_value(const char* name) {
    std::wstring wide_name = utf16_from_utf8<wchar_t>(name, std::strlen(name));
    // The size it asks for includes the zero; ask until the value fits.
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
    base::secure_wipe(environment_copy.data(), environment_copy.size());
    environment_copy.assign(UTF8_PER_UNIT * wide.size(), '\0');
    environment_copy.resize(utf8_from_utf16(wide.data(), wide.size(), environment_copy.data()));
    base::secure_wipe(wide.data(), wide.size() * sizeof(wchar_t));
    return environment_copy.c_str();
}

void wipe_environment_value(const char* name) {
    std::wstring wide_name = utf16_from_utf8<wchar_t>(name, std::strlen(name));
    // The block others read, the C runtime's copies of it and our own.
    if (ProcessParameters* parameters = process_parameters()) {
        if (parameters->environment != nullptr) wipe_in_block(parameters->environment, wide_name);
    }
    for (char** entry = _environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (is_entry_of(*entry, wide_name)) {
            char* value = *entry + wide_name.size() + 1;
            base::secure_wipe(value, std::strlen(value));
        }
    }
    for (wchar_t** entry = _wenviron; entry != nullptr && *entry != nullptr; ++entry) {
        if (is_entry_of(*entry, wide_name)) {
            wchar_t* value = *entry + wide_name.size() + 1;
            base::secure_wipe(value, std::wcslen(value) * sizeof(wchar_t));
        }
    }
    base::secure_wipe(environment_copy.data(), environment_copy.size());
}

void lock_in_memory(const void* data, std::size_t length) {
    if (length == 0) return;
    // A working set too small for the pages refuses; nothing changes then.
    ::VirtualLock(const_cast<void*>(data), length);
}

std::uint64_t monotonic_nanoseconds() {
    LARGE_INTEGER frequency, now;
    if (!::QueryPerformanceFrequency(&frequency) || !::QueryPerformanceCounter(&now) ||
        frequency.QuadPart <= 0 || now.QuadPart < 0) {
        return 0;
    }
    // Seconds and the rest apart, lest the product overflow.
    auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / per_second * 1000000000u + ticks % per_second * 1000000000u / per_second;
}

bool Thread::start(void (*body)(void*), void* context, std::size_t stack_bytes) {
    if (running_) return false;
    body_ = body;
    context_ = context;
    auto entry = [](LPVOID self) -> DWORD {
        run(*static_cast<Thread*>(self));
        return 0;
    };
    // The size reserves the room; pages are committed as it grows.
    HANDLE thread = ::CreateThread(nullptr, stack_bytes, entry, this,
                                   stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0,
                                   nullptr);
    if (thread == nullptr) return false;
    native_ = reinterpret_cast<std::uintptr_t>(thread);
    running_ = true;
    return true;
}

void Thread::join() {
    if (!running_) return;
    HANDLE thread = reinterpret_cast<HANDLE>(native_);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    running_ = false;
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
