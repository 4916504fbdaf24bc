/*
 * Runs one body at a time on a std::thread; start waits for the previous body to end before
 * launching the next.
 */
#include "platform/threads.hpp"

#include <new>
#include <system_error>
#include <thread>

namespace platform {

struct Thread::Running {
    std::thread thread;
};

Thread::Thread() = default;

Thread::~Thread() { join(); }

bool Thread::start(void (*body)(void* context), void* context) {
    join();
    std::unique_ptr<Running> running(new (std::nothrow) Running);
    if (!running) return false;
    try {
        running->thread = std::thread(body, context);
    } catch (const std::system_error&) {
        // running_ is still empty here, so a later join does nothing.
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    running_ = std::move(running);
    return true;
}

void Thread::join() {
    // Destroying a joinable std::thread calls std::terminate, so the wait comes before the reset.
    if (running_ && running_->thread.joinable()) running_->thread.join();
    running_.reset();
}

}  // namespace platform
