#include "platform/ending.hpp"

#include <windows.h>

#include "platform/system.hpp"

namespace platform {
namespace {

bool installed = false;

// Ctrl-C, Ctrl-Break, closing the window, logging off, shutting down.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT) {
        if (EndingDuty key = ending_duties.ctrl_c_key.load()) {
            key();
            return TRUE;
        }
    }
    run_ending_duties();
    return FALSE;  // the next handler, in the end the system's, ends the process
}

}  // namespace

// The handler is in place exactly while a duty is set.
void update_ending_handlers() {
    const bool any =
        ending_duties.put_back.load() != nullptr || ending_duties.remove_file.load() != nullptr;
    if (any && !installed) installed = ::SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    if (!any && installed) {
        ::SetConsoleCtrlHandler(on_console_event, FALSE);
        installed = false;
    }
}

// The console's events come on a thread of their own: nothing to hold.
EndingSignalsHeld::EndingSignalsHeld(bool) {}
EndingSignalsHeld::~EndingSignalsHeld() = default;
void hold_ending_signals_until_exit() {}

}  // namespace platform
