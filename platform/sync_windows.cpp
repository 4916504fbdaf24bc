// The lock and condition variable are the system's own, SRWLOCK and
// CONDITION_VARIABLE, rather than the threads library's (winpthreads,
// which std::mutex and std::condition_variable use with MinGW-w64's posix
// threads): its condition variables wait on semaphores, kernel objects
// that every wait and wake enters, where the system's stay in the process
// until a thread must sleep. This is the one place where the program's
// Windows code is chosen for speed.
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

// SRWLOCK_INIT and CONDITION_VARIABLE_INIT are all zero: the members'
// null pointers.
Lock::Lock() = default;
Lock::~Lock() = default;
void Lock::lock() { ::AcquireSRWLockExclusive(srw_of(srw_)); }
void Lock::unlock() { ::ReleaseSRWLockExclusive(srw_of(srw_)); }

ConditionVariable::ConditionVariable() = default;
ConditionVariable::~ConditionVariable() = default;

void ConditionVariable::wait(Held& held) {
    ::SleepConditionVariableSRW(condition_of(condition_), srw_of(held.lock_.srw_), INFINITE, 0);
}

void ConditionVariable::notify_one() { ::WakeConditionVariable(condition_of(condition_)); }
void ConditionVariable::notify_all() { ::WakeAllConditionVariable(condition_of(condition_)); }

}  // namespace platform
