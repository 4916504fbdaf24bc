// Starts a program with exactly the command line given, for the tests of
// how quelm.exe splits its own: wine's loader would quote the words of a
// Unix command line its own way. The line (UTF-8, the program's name
// first) comes in the variable QUELM_LAUNCH_LINE, which the program does
// not inherit; the program shares this one's standard handles, and its
// exit status becomes this one's.
//   QUELM_LAUNCH_LINE='quelm "a b" c' wine quelm_launch.exe C:\path\quelm.exe
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 120;
    wchar_t line[32768];
    DWORD length = ::GetEnvironmentVariableW(L"QUELM_LAUNCH_LINE", line, 32768);
    if (length == 0 || length >= 32768) return 121;
    ::SetEnvironmentVariableW(L"QUELM_LAUNCH_LINE", nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(argv[1], line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return 122;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 123;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
