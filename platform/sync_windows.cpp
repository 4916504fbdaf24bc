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

void Signal::wait(Lock& held) {
    ::SleepConditionVariableSRW(condition_of(condition_), srw_of(held.srw_), INFINITE, 0);
}

void Signal::notify_one() { ::WakeConditionVariable(condition_of(condition_)); }
void Signal::notify_all() { ::WakeAllConditionVariable(condition_of(condition_)); }

}  // namespace platform
