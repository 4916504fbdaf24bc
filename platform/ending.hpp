// What is done when a signal ends the process (Windows: a console event
// such as Ctrl-Break or closing the window): one list of the signals whose
// default action ends it (ending_posix.cpp), and one registry of the two
// duties that must be done first (ending.cpp). The console's duty puts the
// terminal back; the file code's removes the output file it is making.
// Each owner sets its duty while it applies and clears it after; the
// handlers are in place while a duty is set, and a signal the process was
// told to ignore (nohup) stays ignored. A duty runs inside a signal
// handler: async-signal-safe calls only (Windows: on a thread of the
// system's). Only platform/ includes this header.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

namespace platform {

using EndingDuty = void (*)();

struct TerminalDuty {
    EndingDuty put_back = nullptr;  // the terminal's own settings again
    // POSIX: after a stop signal (the settings went back while stopped),
    // once the process goes on in the foreground: the entry's settings again.
    EndingDuty take_again = nullptr;
    // Windows: a Ctrl-C event while the entry holds the console, which is
    // then the key it stands for rather than an end.
    EndingDuty ctrl_c_key = nullptr;
};

void set_terminal_duty(const TerminalDuty& duty);
void clear_terminal_duty();
void set_file_duty(EndingDuty remove_unfinished);
void clear_file_duty();

// Holds the ending signals back on this thread while it lives: around a
// call that makes a name, until the duty knows it, so that no signal can
// end the process between the two. One that came meanwhile is handled as
// soon as the holder goes. Nothing on Windows, whose events come on a thread of their own.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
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

// Around the start of a worker thread, which inherits the mask: workers
// never take an ending signal from outside, so that the thread that makes
// the names (and holds the signals while it does) is the one that takes
// them; a worker's own fault still runs the duties.
class NewThreadMask {
public:
    NewThreadMask();
    ~NewThreadMask();
    NewThreadMask(const NewThreadMask&) = delete;
    NewThreadMask& operator=(const NewThreadMask&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;
#endif
};

}  // namespace platform
