#include "platform/sync.hpp"

namespace platform {

void Lock::lock() { mutex_.lock(); }
void Lock::unlock() { mutex_.unlock(); }

void Signal::wait(Lock& held) {
    // The lock's own mutex, held by the caller, for the wait.
    std::unique_lock<std::mutex> adopted(held.mutex_, std::adopt_lock);
    signal_.wait(adopted);
    adopted.release();
}

void Signal::notify_one() { signal_.notify_one(); }
void Signal::notify_all() { signal_.notify_all(); }

}  // namespace platform
