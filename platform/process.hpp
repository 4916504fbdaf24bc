// The process: its set-up and exit, environment, clocks, processors and
// threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Opens descriptors 0 to 2 where closed (on /dev/null, remembered as
// closed), so that no file the run creates lands on standard output; turns
// SIGPIPE and SIGXFSZ into failed writes; sets up the screen; and runs
// process_close_early. Windows: no crash dialog or dump (a crash filter
// ends the process before error reporting), and an access list that lets
// others of the same user only see, wait for and end it.
void process_init();

// No core file, and closed to debuggers and memory reads by other
// processes of the same user, which would see the pass phrase and the key.
// The program runs it as its very first code (.preinit_array, before every
// constructor), so that only what it inherited is exposed meanwhile.
// Windows: nothing; process_init does it all.
void process_close_early();

// The words after the program's name, alive as long as the process and
// wiped in place: argv itself on POSIX, so that the process list no longer
// shows a wiped word; on Windows its own command line split into UTF-8
// (wide_text.hpp).
struct CommandWords {
    int count;
    char** words;
};
CommandWords command_words(int argc, char** argv);

// Blanks, from word `first` on, the copy of the command line that other
// processes are shown (Windows; on POSIX the words are that copy).
void hide_command_words_from(int first);

// The help's last line: where the whole documentation is on this system.
extern const char* const MORE_HELP;

// Ends the process with the status, pending screen output written out.
[[noreturn]] void process_exit(int status);
// The same at once, no destructor run and no thread waited for: for a run
// whose thread may be blocked on a read nothing will finish (an idle pipe).
[[noreturn]] void process_exit_now(int status);

// The variable with exactly this name, or nullptr; "" when defined empty.
const char* environment_value(const char* name);

// Overwrites the variable's value with zero bytes where it lies, so that
// the environment others are shown (/proc/PID/environ; Windows: the
// process's environment block) no longer holds it; it then reads as
// defined and empty.
void wipe_environment_value(const char* name);

// Keeps these bytes' pages out of swap until the process ends; best
// effort, nothing said where the system refuses.
void lock_in_memory(const void* data, std::size_t length);

// Whole seconds since the system's epoch.
std::int64_t calendar_seconds();
// On a clock that never steps back; only differences mean anything.
std::uint64_t monotonic_nanoseconds();
// The processors this process may run on (its affinity), at least 1.
unsigned usable_processors();

// A thread started straight through the system, which throws nothing and
// asks the C++ runtime for nothing: a refusal (no room for its stack, a
// limit on threads) is a plain false even where memory is too short for
// an exception. Joined when it goes.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // Runs body(context) on a new thread; false, nothing started, when the
    // system refuses. `stack_bytes`: its stack's room (at least what the
    // system allows); 0: the system's default, far more than a short body
    // needs.
    bool start(void (*body)(void*), void* context, std::size_t stack_bytes = 0);
    void join();  // nothing while none runs

private:
    static void run(Thread& thread) { thread.body_(thread.context_); }

    void (*body_)(void*) = nullptr;
    void* context_ = nullptr;
    std::uintptr_t native_ = 0;  // pthread_t, or a HANDLE on Windows
    bool running_ = false;
};

}  // namespace platform
