#include "platform/process.hpp"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "platform/ending.hpp"
#include "platform/screen.hpp"
#include "platform/system.hpp"

namespace platform {

extern const char* const MORE_HELP = base::msg::MORE_HELP;

void process_close_early() {
    // Not dumpable also closes ptrace and /proc/PID/mem and environ to
    // others of the same user.
    struct rlimit no_core {};
    ::setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

namespace {
bool closed_streams[3] = {};
}  // namespace

bool closed_at_start(int stream) { return stream >= 0 && stream <= 2 && closed_streams[stream]; }

void process_exit_now(int status) {
    out_flush();
    std::_Exit(status);
}

void process_init() {
    process_close_early();
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) {
            closed_streams[fd] = true;
            int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
    // A vanished reader or the file-size limit is a failed write the run
    // reports, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    out_init();
}

CommandWords command_words(int argc, char** argv) {
    if (argc < 1) return CommandWords{0, argv};
    return CommandWords{argc - 1, argv + 1};
}

void hide_command_words_from(int) {}

const char* environment_value(const char* name) { return std::getenv(name); }

void wipe_environment_value(const char* name) {
    // The very bytes the system shows as the environment.
    char* value = std::getenv(name);
    if (value != nullptr) base::secure_wipe(value, std::strlen(value));
}

void lock_in_memory(const void* data, std::size_t length) {
    if (length == 0) return;
    // POSIX may want the first address on a page boundary.
    long page = ::sysconf(_SC_PAGESIZE);
    auto at = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t start = page > 0 ? at - at % static_cast<std::uintptr_t>(page) : at;
    ::mlock(reinterpret_cast<const void*>(start), length + (at - start));
}

std::uint64_t monotonic_nanoseconds() {
    struct timespec now;
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

bool Thread::start(void (*body)(void*), void* context, std::size_t stack_bytes) {
    if (running_) return false;
    body_ = body;
    context_ = context;
    pthread_t thread;
    auto entry = [](void* self) -> void* {
        run(*static_cast<Thread*>(self));
        return nullptr;
    };
    pthread_attr_t attributes;
    bool sized = false;
    if (stack_bytes != 0 && ::pthread_attr_init(&attributes) == 0) {
        sized = true;
        const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        if (stack_bytes < least) stack_bytes = least;
        ::pthread_attr_setstacksize(&attributes, stack_bytes);
    }
    int made;
    {
        EndingSignalsHeld held(false);  // inherited: a worker takes none from outside
        made = ::pthread_create(&thread, sized ? &attributes : nullptr, entry, this);
    }
    if (sized) ::pthread_attr_destroy(&attributes);
    if (made != 0) return false;
    std::memcpy(&native_, &thread, sizeof thread);
    running_ = true;
    return true;
}

void Thread::join() {
    if (!running_) return;
    pthread_t thread;
    std::memcpy(&thread, &native_, sizeof thread);
    ::pthread_join(thread, nullptr);
    running_ = false;
}

unsigned usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // More processors than the set holds, or no affinity call.
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace platform
