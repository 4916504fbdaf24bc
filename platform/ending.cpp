// The registry of the ending duties, the same on every system; each
// system's side puts its handlers in place and runs the duties from them.
#include "platform/ending.hpp"

#include "platform/system.hpp"

namespace platform {

EndingDuties ending_duties;

void set_terminal_duty(const TerminalDuty& duty) {
    ending_duties.take_again.store(duty.take_again);
    ending_duties.ctrl_c_key.store(duty.ctrl_c_key);
    ending_duties.put_back.store(duty.put_back);
    update_ending_handlers();
}

void clear_terminal_duty() { set_terminal_duty(TerminalDuty{}); }

void set_file_duty(EndingDuty remove_unfinished) {
    ending_duties.remove_file.store(remove_unfinished);
    update_ending_handlers();
}

void clear_file_duty() { set_file_duty(nullptr); }

void run_ending_duties() {
    if (EndingDuty remove = ending_duties.remove_file.load()) remove();
    if (EndingDuty put_back = ending_duties.put_back.load()) put_back();
}

}  // namespace platform
