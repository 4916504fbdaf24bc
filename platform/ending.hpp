// What is done when a signal ends the process (Windows: a console event
// such as Ctrl-Break or closing the window): one list of the signals whose
// default action ends it (ending_posix.cpp) and one registry of the duties
// to do first (ending.cpp): the console's puts the terminal back, the file
// code's removes the output being made. Each owner sets its duty while it
// applies; the handlers are in place while one is set, and a signal the
// process was told to ignore (nohup) stays ignored. A duty runs in a
// signal handler (Windows: on a thread of the system's): async-signal-safe
// calls only. Only platform/ includes this header.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace platform {

using EndingDuty = void (*)();

struct TerminalDuty {
    EndingDuty put_back = nullptr;  // the terminal's own settings again
    // POSIX: the entry's settings again, going on in the foreground after
    // a stop signal.
    EndingDuty take_again = nullptr;
    // Windows: a Ctrl-C event while the entry holds the console, then the
    // key it stands for rather than an end.
    EndingDuty ctrl_c_key = nullptr;
};

void set_terminal_duty(const TerminalDuty& duty);
void clear_terminal_duty();
void set_file_duty(EndingDuty remove_unfinished);
void clear_file_duty();

// Holds the ending signals back on this thread while it lives: around a
// call that makes a name, until the duty knows it; one that came meanwhile
// is handled as the holder goes. `faults` false: all but the faults, for
// the start of a worker thread, which inherits the mask, so that the
// thread that makes the names takes the signals from outside while a
// worker's own crash still runs the duties. Nothing on Windows, whose
// events come on a thread of their own.
class EndingSignalsHeld {
public:
    explicit EndingSignalsHeld(bool faults = true);
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;  // the thread's mask before
#endif
};

// From here to the exit the ending signals wait on this thread: a run
// whose output has its name is as good as done.
void hold_ending_signals_until_exit();

}  // namespace platform
