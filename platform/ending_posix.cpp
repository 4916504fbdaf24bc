#include "platform/ending.hpp"

#include <cerrno>
#include <csignal>

#include "platform/system.hpp"

#ifndef NSIG
#define NSIG 65
#endif

namespace platform {
namespace {

// Every signal whose default action ends the process, the faults among
// them: a crash would leave the terminal as blind and the file as
// unfinished as a kill does. The handler does the duties, then lets the
// signal end the process as it would have. The real-time signals are
// added as the handlers go in; SIGPIPE and SIGXFSZ, which process_init
// ignores so that they fail the write, stay ignored.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGSYS,
#ifdef __linux__
    SIGSTKFLT, SIGPOLL, SIGPWR,
#endif
};
// Raised by a thread itself. A worker never holds them back, since a held
// fault ends the process without its handler; the thread that makes the
// names holds them only around those calls, where nothing can fault.
constexpr int FAULT_SIGNALS[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
// Stop the process: the terminal's settings go back while it is stopped.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct sigaction previous_actions[NSIG];
bool replaced[NSIG];
bool ending_installed = false;
bool stops_installed = false;

bool is_fault(int sig) {
    for (int fault : FAULT_SIGNALS) {
        if (sig == fault) return true;
    }
    return false;
}

template <class Each>
void for_each_ending_signal(Each each) {
    for (int sig : ENDING_SIGNALS) each(sig);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
#endif
}

void held_set(sigset_t& set, bool with_faults) {
    sigemptyset(&set);
    for_each_ending_signal([&](int sig) {
        if (with_faults || !is_fault(sig)) sigaddset(&set, sig);
    });
}

void set_default_action(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

// The signal's default effect, now.
void raise_unblocked(int sig) {
    ::raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void install_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);  // one handler at a time
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
}

// Only async-signal-safe calls from here on.
void on_ending_signal(int sig) {
    int saved_errno = errno;
    run_ending_duties();
    set_default_action(sig);
    raise_unblocked(sig);  // ends the process as the signal would have
    errno = saved_errno;
}

void on_stop_signal(int sig) {
    int saved_errno = errno;
    if (EndingDuty put_back = ending_duties.put_back.load()) put_back();
    set_default_action(sig);
    raise_unblocked(sig);  // stops here until SIGCONT
    install_handler(sig, on_stop_signal);
    if (EndingDuty take_again = ending_duties.take_again.load()) take_again();
    errno = saved_errno;
}

void take_over(int sig, void (*handler)(int)) {
    if (sig <= 0 || sig >= NSIG) return;
    replaced[sig] = false;
    if (::sigaction(sig, nullptr, &previous_actions[sig]) != 0) return;
    // A signal the process was told to ignore (nohup) stays ignored.
    if (previous_actions[sig].sa_handler == SIG_IGN) return;
    install_handler(sig, handler);
    replaced[sig] = true;
}

void give_back(int sig) {
    if (sig <= 0 || sig >= NSIG || !replaced[sig]) return;
    ::sigaction(sig, &previous_actions[sig], nullptr);
    replaced[sig] = false;
}

}  // namespace

// The handlers are in place exactly while a duty is set; the stop
// handlers while the terminal's is.
void update_ending_handlers() {
    const bool terminal = ending_duties.put_back.load() != nullptr;
    const bool any = terminal || ending_duties.remove_file.load() != nullptr;
    if (any && !ending_installed) for_each_ending_signal([](int sig) { take_over(sig, on_ending_signal); });
    if (!any && ending_installed) for_each_ending_signal(give_back);
    ending_installed = any;
    if (terminal && !stops_installed) {
        for (int sig : STOP_SIGNALS) take_over(sig, on_stop_signal);
    }
    if (!terminal && stops_installed) {
        for (int sig : STOP_SIGNALS) give_back(sig);
    }
    stops_installed = terminal;
}

EndingSignalsHeld::EndingSignalsHeld(bool faults) {
    sigset_t set;
    held_set(set, faults);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void hold_ending_signals_until_exit() {
    sigset_t set;
    held_set(set, true);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace platform
