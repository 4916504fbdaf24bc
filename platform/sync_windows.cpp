#include "platform/sync.hpp"

#include <windows.h>

namespace platform {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the lock and the condition are one pointer each");

PSRWLOCK srw_of(void*& storage) { return reinterpret_cast<PSRWLOCK>(&storage); }
PCONDITION_VARIABLE condition_of(void*& storage) {
    return reinterpret_cast<PCONDITION_VARIABLE>(&storage);
}

}  // namespace

void Lock::lock() { ::AcquireSRWLockExclusive(srw_of(srw_)); }
void Lock::unlock() { ::ReleaseSRWLockExclusive(srw_of(srw_)); }

// A notifier changes what the waiters wait for under the lock, and reads
// the count after: a waiter that looked before that change and found
// nothing to do was counted before the notifier took the lock, so it is
// seen; one that looks after it sees the change and does not wait. The
// count may still include a waiter that has just woken: one wake too many,
// which wait_until() allows for.
void Signal::wait(Lock& held) {
    waiting_.fetch_add(1, std::memory_order_relaxed);
    ::SleepConditionVariableSRW(condition_of(condition_), srw_of(held.srw_), INFINITE, 0);
    waiting_.fetch_sub(1, std::memory_order_relaxed);
}

void Signal::notify_one() {
    if (waiting_.load(std::memory_order_seq_cst) != 0) {
        ::WakeConditionVariable(condition_of(condition_));
    }
}

void Signal::notify_all() {
    if (waiting_.load(std::memory_order_seq_cst) != 0) {
        ::WakeAllConditionVariable(condition_of(condition_));
    }
}

}  // namespace platform
