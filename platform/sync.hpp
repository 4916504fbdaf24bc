// A lock, a scope that holds it, and condition variables, straight over the
// system's own (sync_windows.cpp says why there), asking the C++ runtime
// for nothing, so that the program does not load it at start.
#pragma once

#include <cstddef>

namespace platform {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

private:
    friend class ConditionVariable;
#ifdef _WIN32
    void* srw_ = nullptr;  // an SRWLOCK, SRWLOCK_INIT
#else
    alignas(16) unsigned char mutex_[64];  // a pthread_mutex_t
#endif
};

// Holds the lock from its making to its end.
class Held {
public:
    explicit Held(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Held() { lock_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    friend class ConditionVariable;
    Lock& lock_;
};

// Threads wait under a held Lock until notified; a wait may end without a
// notification, hence wait_until's loop over the condition.
class ConditionVariable {
public:
    ConditionVariable();
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;
    // The lock is let go while waiting and held again before this returns.
    void wait(Held& held);
    void notify_one();
    void notify_all();

    template <class Condition>
    void wait_until(Held& held, Condition condition) {
        while (!condition()) wait(held);
    }

private:
#ifdef _WIN32
    void* condition_ = nullptr;  // a CONDITION_VARIABLE, CONDITION_VARIABLE_INIT
#else
    alignas(16) unsigned char condition_[64];  // a pthread_cond_t
#endif
};

}  // namespace platform
