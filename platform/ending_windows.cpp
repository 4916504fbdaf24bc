#include "platform/ending.hpp"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

// Read by the handler, which runs on a thread of its own.
std::atomic<EndingDuty> terminal_put_back{nullptr};
std::atomic<EndingDuty> terminal_ctrl_c_key{nullptr};
std::atomic<EndingDuty> file_removal{nullptr};
bool installed = false;

// Ctrl-C, Ctrl-Break, closing the window, logging off, shutting down.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT) {
        if (EndingDuty key = terminal_ctrl_c_key.load()) {
            key();
            return TRUE;
        }
    }
    if (EndingDuty remove = file_removal.load()) remove();
    if (EndingDuty put_back = terminal_put_back.load()) put_back();
    return FALSE;  // the next handler, in the end the system's, ends the process
}

// The handler is in place exactly while a duty is set.
void update_handler() {
    const bool any = terminal_put_back.load() != nullptr || file_removal.load() != nullptr;
    if (any && !installed) installed = ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    if (!any && installed) {
        ::SetConsoleCtrlHandler(on_console_event, FALSE);
        installed = false;
    }
}

}  // namespace

void set_terminal_duty(const TerminalDuty& duty) {
    terminal_ctrl_c_key.store(duty.ctrl_c_key);
    terminal_put_back.store(duty.put_back);
    update_handler();
}

void clear_terminal_duty() {
    terminal_put_back.store(nullptr);
    terminal_ctrl_c_key.store(nullptr);
    update_handler();
}

void set_file_duty(EndingDuty remove_unfinished) {
    file_removal.store(remove_unfinished);
    update_handler();
}

void clear_file_duty() {
    file_removal.store(nullptr);
    update_handler();
}

EndingSignalsHeld::EndingSignalsHeld() = default;
EndingSignalsHeld::~EndingSignalsHeld() = default;
void hold_ending_signals_until_exit() {}
NewThreadMask::NewThreadMask() = default;
NewThreadMask::~NewThreadMask() = default;

}  // namespace platform
