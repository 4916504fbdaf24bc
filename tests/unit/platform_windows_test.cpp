// The Windows side of platform/: the output's access list, the
// environment, and the console's keys as the entry receives them.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"

namespace {

using platform::TWO_PART_KEY;

// A scratch folder of its own, removed with what is in it.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        path_ = std::wstring(base) + L"quelm-unit-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder() {
        for (const std::wstring& name : made_) ::DeleteFileW((path_ + L"\\" + name).c_str());
        ::RemoveDirectoryW(path_.c_str());
    }
    // The UTF-8 name of a file in the folder.
    std::string name(const std::wstring& file) {
        made_.push_back(file);
        std::wstring full = path_ + L"\\" + file;
        int n = ::WideCharToMultiByte(CP_UTF8, 0, full.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<std::size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, full.c_str(), -1, out.data(), n, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n - 1));
        return out;
    }
    std::wstring wide(const std::wstring& file) const { return path_ + L"\\" + file; }

private:
    std::wstring path_;
    std::vector<std::wstring> made_;
};

std::vector<unsigned char> token_user() {
    HANDLE token = nullptr;
    std::vector<unsigned char> user;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (!::GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    ::CloseHandle(token);
    return user;
}

bool running_on_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Everyone, Authenticated Users, and the Users group.
bool is_everyone_or_users(PSID sid) {
    const WELL_KNOWN_SID_TYPE others[] = {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid};
    for (WELL_KNOWN_SID_TYPE type : others) {
        if (::IsWellKnownSid(sid, type)) return true;
    }
    return false;
}

TEST(WindowsFiles, OutputIsCreatedForItsOwnerAloneAndOnlyOnce) {
    ScratchFolder folder;
    std::string name = folder.name(L"owner-only \u00e9.bin");
    {
        platform::FileHandle file;
        ASSERT_TRUE(platform::create_exclusive(file, name.c_str()));
        ASSERT_TRUE(platform::write_all(file, "abc", 3));
        ASSERT_TRUE(file.sync_and_close());
    }
    // The wide name holds the very characters of the UTF-8 one.
    EXPECT_NE(::GetFileAttributesW(folder.wide(L"owner-only \u00e9.bin").c_str()),
              INVALID_FILE_ATTRIBUTES);

    std::vector<unsigned char> descriptor(4096);
    DWORD needed = 0;
    ASSERT_TRUE(::GetFileSecurityW(folder.wide(L"owner-only \u00e9.bin").c_str(),
                                   DACL_SECURITY_INFORMATION,
                                   descriptor.data(), static_cast<DWORD>(descriptor.size()),
                                   &needed));
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted));
    ASSERT_TRUE(present && acl != nullptr) << "no list at all would let everyone in";
    std::vector<unsigned char> user = token_user();
    ASSERT_FALSE(user.empty());
    PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    bool user_allowed = false;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &allowed->SidStart;
        EXPECT_FALSE(is_everyone_or_users(sid)) << "entry " << i << " lets others in";
        if (::EqualSid(sid, user_sid)) user_allowed = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    }
    EXPECT_TRUE(user_allowed);
    // wine keeps no access list: it sets the Unix mode from it (the user's
    // rights for the owner and group, none for others) and shows a list
    // made up from that mode, so the exact list shows only on Windows.
    if (!running_on_wine()) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.data(), &control, &revision));
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder's entries must not be inherited";
        EXPECT_EQ(acl->AceCount, 1);
    }

    platform::FileHandle again;
    EXPECT_FALSE(platform::create_exclusive(again, name.c_str())) << "an existing file is never replaced";
    EXPECT_FALSE(again.is_open());
}

TEST(WindowsFiles, ReadsWhatWasWrittenAndKnowsItsSize) {
    ScratchFolder folder;
    std::string name = folder.name(L"\u6587\u4ef6.bin");
    std::vector<unsigned char> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    {
        platform::FileHandle file;
        ASSERT_TRUE(platform::create_exclusive(file, name.c_str()));
        ASSERT_TRUE(platform::write_all(file, data.data(), data.size()));
        ASSERT_TRUE(file.sync_and_close());
    }
    platform::FileHandle file;
    ASSERT_TRUE(platform::open_for_reading(file, name.c_str()));
    std::uint64_t size = 0;
    ASSERT_TRUE(platform::regular_file_size(file, size));
    EXPECT_EQ(size, data.size());
    std::vector<unsigned char> back(data.size() + 10);
    EXPECT_EQ(platform::read_full(file, back.data(), back.size()), static_cast<std::int64_t>(data.size()));
    back.resize(data.size());
    EXPECT_EQ(back, data);
    EXPECT_EQ(platform::read_full(file, back.data(), back.size()), 0);
}

TEST(WindowsFiles, AFolderIsNoInput) {
    ScratchFolder folder;
    std::string name = folder.name(L"");
    name.pop_back();  // the folder itself, without the separator
    platform::FileHandle file;
    EXPECT_FALSE(platform::open_for_reading(file, name.c_str()));
}

TEST(WindowsProcess, EnvironmentKeepsEmptyApartFromUndefined) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELM_UNIT_EMPTY", L""));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELM_UNIT_TEXT", L"gr\u00fc\u00dfe \U0001F600"));
    ::SetEnvironmentVariableW(L"QUELM_UNIT_NONE", nullptr);

    const char* empty = platform::environment_value("QUELM_UNIT_EMPTY");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(platform::environment_value("QUELM_UNIT_NONE"), nullptr);
    const char* text = platform::environment_value("QUELM_UNIT_TEXT");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80");

    // Longer than any first guess at its size.
    std::wstring long_value(5000, L'k');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"QUELM_UNIT_TEXT", long_value.c_str()));
    EXPECT_EQ(std::string(platform::environment_value("QUELM_UNIT_TEXT")), std::string(5000, 'k'));
}

// The command line as the process parameters hold it, which is what other
// processes are shown.
std::wstring shown_command_line() {
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info{};
    if (query == nullptr ||
        query(::GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr) != 0) {
        return L"";
    }
    const UNICODE_STRING& line = info.PebBaseAddress->ProcessParameters->CommandLine;
    return std::wstring(line.Buffer, line.Length / sizeof(wchar_t));
}

TEST(WindowsProcess, CommandLineIsBlankedFromTheWordAsked) {
    std::wstring before = shown_command_line();
    ASSERT_FALSE(before.empty());
    platform::CommandWords words = platform::command_words(0, nullptr);
    ASSERT_GE(words.count, 1) << "the test runner passes at least one word";
    std::string last = words.words[words.count - 1];
    platform::hide_command_words_from(words.count - 1);
    std::wstring after = shown_command_line();
    ASSERT_EQ(after.size(), before.size());
    // The program's name and the words before the last stand as they were;
    // from the last word on, only blanks.
    std::size_t kept = before.rfind(std::wstring(last.begin(), last.end()));
    ASSERT_NE(kept, std::wstring::npos);
    while (kept > 0 && before[kept - 1] == L'"') --kept;
    EXPECT_EQ(after.substr(0, kept), before.substr(0, kept));
    EXPECT_EQ(after.substr(kept), std::wstring(before.size() - kept, L' '));
    EXPECT_EQ(std::wstring(::GetCommandLineW()), after);
    // The words handed out are copies, untouched.
    EXPECT_EQ(std::string(words.words[words.count - 1]), last);
}

TEST(WindowsProcess, ClockAndProcessors) {
    std::uint64_t first = platform::monotonic_nanoseconds();
    ::Sleep(20);
    std::uint64_t second = platform::monotonic_nanoseconds();
    EXPECT_GT(first, 0u);
    EXPECT_GE(second - first, 15000000u);
    EXPECT_GE(platform::usable_processors(), 1u);
}

// The console standard input is set to, and key events written into it
// as a keyboard would make them: the process's own console when it has
// one, otherwise a new one.
class ConsoleKeys : public ::testing::Test {
protected:
    void SetUp() override {
        saved_input_ = ::GetStdHandle(STD_INPUT_HANDLE);
        input_ = open_console_input();
        // wine makes a working console only for a program on a terminal
        // (e2e.py runs these tests there); without a display, a new one
        // waits seconds for wine's desktop and may end the process.
        if (input_ == INVALID_HANDLE_VALUE && running_on_wine()) {
            GTEST_SKIP() << "no console: under wine, run on a terminal";
        }
        if (input_ == INVALID_HANDLE_VALUE) {
            HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
            HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
            // A process may belong to a console that has no input: leave it.
            ::FreeConsole();
            made_console_ = ::AllocConsole() != 0;
            // Screen output stays where the test runner reads it.
            ::SetStdHandle(STD_OUTPUT_HANDLE, output);
            ::SetStdHandle(STD_ERROR_HANDLE, error);
            input_ = open_console_input();
        }
        if (input_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console can be made here";
        ::SetStdHandle(STD_INPUT_HANDLE, input_);
        ::FlushConsoleInputBuffer(input_);
    }
    void TearDown() override {
        ::SetStdHandle(STD_INPUT_HANDLE, saved_input_);
        if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
        if (made_console_) ::FreeConsole();
    }

    static HANDLE open_console_input() {
        HANDLE h = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (h != INVALID_HANDLE_VALUE && !::GetConsoleMode(h, &mode)) {
            ::CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
        return h;
    }

    static INPUT_RECORD key(bool down, WORD virtual_key, WORD scan, wchar_t character,
                            DWORD state = 0, WORD repeats = 1) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down;
        r.Event.KeyEvent.wRepeatCount = repeats;
        r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
        r.Event.KeyEvent.wVirtualScanCode = scan;
        r.Event.KeyEvent.uChar.UnicodeChar = character;
        r.Event.KeyEvent.dwControlKeyState = state;
        return r;
    }
    // A key pressed and let go.
    void press(WORD virtual_key, WORD scan, wchar_t character, DWORD state = 0) {
        events_.push_back(key(true, virtual_key, scan, character, state));
        events_.push_back(key(false, virtual_key, scan, character, state));
    }
    void send() {
        DWORD written = 0;
        ASSERT_TRUE(::WriteConsoleInputW(input_, events_.data(), static_cast<DWORD>(events_.size()), &written));
        ASSERT_EQ(written, events_.size());
        events_.clear();
    }
    DWORD mode() {
        DWORD m = 0;
        ::GetConsoleMode(input_, &m);
        return m;
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    std::vector<INPUT_RECORD> events_;

private:
    HANDLE saved_input_ = nullptr;
    bool made_console_ = false;
};

TEST_F(ConsoleKeys, KeysArriveAsTheEntryTakesThem) {
    // The keys come while the entry holds the console, as typed keys do:
    // with processed input on, the console would act on Ctrl-C at once.
    platform::ConsoleInput input;
    ASSERT_TRUE(input.ready());
    press('A', 30, L'a');
    events_.push_back(key(true, VK_SHIFT, 42, 0, SHIFT_PRESSED));  // modifiers alone give nothing
    press('B', 48, L'B', SHIFT_PRESSED);
    events_.push_back(key(false, VK_SHIFT, 42, 0));
    press(VK_UP, 72, 0, ENHANCED_KEY);
    press(VK_LEFT, 75, 0, LEFT_CTRL_PRESSED | ENHANCED_KEY);
    press(VK_F1, 59, 0, SHIFT_PRESSED);
    press(VK_F11, 87, 0);
    press(VK_DOWN, 80, 0, LEFT_ALT_PRESSED);
    press(VK_HOME, 71, 0);                      // the keypad's, without NumLock
    press('2', 3, 0, LEFT_CTRL_PRESSED | SHIFT_PRESSED);  // Ctrl-@
    press(0, 0, L'\u00e9');                     // one character, two UTF-8 bytes
    press(0, 0, 0xD83D);                        // a pair comes as two events
    press(0, 0, 0xDE00);
    events_.push_back(key(true, 'X', 45, L'x', 0, 3));  // held down: three keys
    events_.push_back(key(false, VK_MENU, 56, L'\u00fc'));  // made with Alt on the keypad
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    events_.push_back(focus);
    press(VK_BACK, 14, 8);
    press(VK_ESCAPE, 1, 0);                     // wine gives Esc without its character
    press('C', 46, 3, LEFT_CTRL_PRESSED);
    press(VK_RETURN, 28, 13);
    send();

    const int expected[] = {
        'a', 'B', TWO_PART_KEY + 72, TWO_PART_KEY + 115, TWO_PART_KEY + 84,
        TWO_PART_KEY + 133, TWO_PART_KEY + 160, TWO_PART_KEY + 71, TWO_PART_KEY + 3,
        0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 'x', 'x', 'x', 0xC3, 0xBC, 8, 27, 3, 13,
    };
    for (std::size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        EXPECT_EQ(input.read_key(), expected[i]) << "key " << i;
    }
}

TEST_F(ConsoleKeys, CtrlCIsAKeyAndTheModeComesBack) {
    DWORD before = mode();
    ASSERT_TRUE(before & ENABLE_PROCESSED_INPUT) << "a new console processes Ctrl-C";
    {
        platform::ConsoleInput input;
        ASSERT_TRUE(input.ready());
        EXPECT_FALSE(mode() & ENABLE_PROCESSED_INPUT);
        EXPECT_FALSE(mode() & ENABLE_ECHO_INPUT);
        // Sent as an event, as another program or a terminal may do: it
        // becomes the key and the process goes on.
        ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        EXPECT_EQ(input.read_key(), 3);
    }
    EXPECT_EQ(mode(), before);
}

}  // namespace
