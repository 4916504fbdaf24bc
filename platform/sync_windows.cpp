// The system's SRWLOCK and CONDITION_VARIABLE rather than winpthreads'
// (under std::mutex with MinGW-w64), whose condition variables wait on
// semaphores, kernel objects every wait and wake enters; the system's stay
// in the process until a thread must sleep.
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

// SRWLOCK_INIT and CONDITION_VARIABLE_INIT are the members' null pointers.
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
