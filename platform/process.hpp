// The process: its set-up and its one exit, its environment, its clocks
// and the processors it may run on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Makes sure descriptors 0 to 2 are open (so no file the run creates can
// land on standard output: a closed one gets /dev/null, and is remembered
// as closed), turns SIGPIPE and SIGXFSZ into plain write
// errors, and sets up screen output. The process writes no core file and
// is closed to debuggers and to memory reads (/proc/PID/mem) by other
// processes of the same user, which would show the pass phrase and the key.
// Windows: no crash dialog or dump (SetErrorMode, and a crash filter that
// ends the process before error reporting runs), and a process DACL that
// lets others of the same user only see, wait for and end it: no
// PROCESS_VM_READ, no debugging.
void process_init();

// Whether standard input (0), output (1) or error (2) was closed when the
// process started: a "-" on it names no stream at all. Windows: whether
// the process was given no such handle.
bool closed_at_start(int stream);

// The part of process_init that cannot wait: no core file, and closed to
// debuggers and memory reads by other processes of the same user. The
// program runs it as its very first code (an entry of .preinit_array,
// before the C++ runtime's and every other constructor); process_init
// runs it again for whoever does not. Only what the process inherited
// is exposed before it: the time the loader takes to map the libraries.
// Windows: nothing here; process_init does it all.
void process_close_early();

// The words of the command line after the program's name, in order. They
// live as long as the process and may be overwritten in place, which is
// how pass-phrase words are wiped. On POSIX they are argv itself, so the
// process list stops showing what is wiped there; on Windows the program
// splits its own command line (wide_text.hpp) into UTF-8 words.
struct CommandWords {
    int count;
    char** words;
};
CommandWords command_words(int argc, char** argv);

// Blanks the system's own copy of the command line, the one other
// processes are shown, from word `first` of command_words() on, so that
// it no longer shows a pass phrase. On POSIX that copy is the words
// themselves, hidden as they are wiped; nothing more is done here.
void hide_command_words_from(int first);

// The help's last line: where the whole documentation is on this system
// (the manual page; on Windows, the README in the zip).
extern const char* const MORE_HELP;

// Writes out pending screen output and ends the process with the status.
[[noreturn]] void process_exit(int status);

// The same, at once: nothing else runs on the way out, no destructor and
// no wait for another thread. For a run that must end while a thread of
// its own may be blocked on a read that nothing will finish (a pipe whose
// writer is idle).
[[noreturn]] void process_exit_now(int status);

// The value of the variable with exactly this name, or nullptr when it is
// not defined. A variable defined with an empty value gives "".
const char* environment_value(const char* name);

// Overwrites the value of the variable with zero bytes where it lies, so
// that the environment as the system shows it to others
// (/proc/PID/environ) no longer holds it; only its length still shows.
// Afterwards the variable reads as defined and empty. Nothing happens
// when it is not defined.
// Windows: wipe the C runtime's copy and the process environment block's
// string in place (the block is what other processes can read).
void wipe_environment_value(const char* name);

// Keeps the pages that hold these bytes in memory, never written to swap.
// Best effort: where the system or its limits refuse, nothing is said and
// nothing changes. The pages stay locked until the process ends.
// Windows: VirtualLock.
void lock_in_memory(const void* data, std::size_t length);

// Calendar time as a count of whole seconds since the system's epoch.
std::int64_t calendar_seconds();

// Nanoseconds on a clock that never steps backwards (unaffected by
// changes of the calendar time); only differences of two readings mean
// anything.
std::uint64_t monotonic_nanoseconds();

// The processors this process is allowed to run on (its affinity), at
// least 1.
unsigned usable_processors();

// A thread of this process, started straight through the system: its
// start throws nothing and asks the C++ runtime for nothing, so that a
// refusal (no room for its stack, a limit on threads) is a plain false
// even where memory is too short for an exception. Joined when it goes.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // Runs body(context) on a new thread; false, with nothing started,
    // when the system refuses one. `stack_bytes`: the room its stack may
    // take (rounded up to what the system allows); 0, the system's own
    // default, which is far more than a short body needs (8 MiB on Linux,
    // a reservation of 1 MiB on Windows).
    bool start(void (*body)(void*), void* context, std::size_t stack_bytes = 0);
    // Waits until the thread has ended; nothing while none runs.
    void join();

private:
    static void run(Thread& thread) { thread.body_(thread.context_); }

    void (*body_)(void*) = nullptr;
    void* context_ = nullptr;
    std::uintptr_t native_ = 0;  // pthread_t, or a HANDLE on Windows
    bool running_ = false;
};

}  // namespace platform
