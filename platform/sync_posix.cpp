#include "platform/sync.hpp"

#include <pthread.h>

#include <new>

namespace platform {
namespace {

static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16);
static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= 16);

pthread_mutex_t* mutex_of(unsigned char* storage) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}
pthread_cond_t* condition_of(unsigned char* storage) {
    return std::launder(reinterpret_cast<pthread_cond_t*>(storage));
}

}  // namespace

// The calls fail only for a lock or condition that is not one, or a lock
// this thread does not hold: none of which this layer lets happen.
Lock::Lock() { ::pthread_mutex_init(::new (static_cast<void*>(mutex_)) pthread_mutex_t, nullptr); }
Lock::~Lock() { ::pthread_mutex_destroy(mutex_of(mutex_)); }
void Lock::lock() { ::pthread_mutex_lock(mutex_of(mutex_)); }
void Lock::unlock() { ::pthread_mutex_unlock(mutex_of(mutex_)); }

ConditionVariable::ConditionVariable() {
    ::pthread_cond_init(::new (static_cast<void*>(condition_)) pthread_cond_t, nullptr);
}
ConditionVariable::~ConditionVariable() { ::pthread_cond_destroy(condition_of(condition_)); }

void ConditionVariable::wait(Held& held) {
    ::pthread_cond_wait(condition_of(condition_), mutex_of(held.lock_.mutex_));
}

void ConditionVariable::notify_one() { ::pthread_cond_signal(condition_of(condition_)); }
void ConditionVariable::notify_all() { ::pthread_cond_broadcast(condition_of(condition_)); }

}  // namespace platform
