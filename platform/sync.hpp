// A lock and the signals threads wait for under it: std::mutex and
// std::condition_variable on POSIX; on Windows the system's own slim
// reader/writer lock and condition variable, which wait without a kernel
// object (the threads library's condition variables wait on semaphores,
// and under wine every such wait is a round trip to its server).
#pragma once

#include <mutex>

#ifdef _WIN32
#include <atomic>
#else
#include <condition_variable>
#endif

namespace platform {

class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock();
    void unlock();

private:
    friend class Signal;
#ifdef _WIN32
    void* srw_ = nullptr;  // an SRWLOCK, SRWLOCK_INIT
#else
    std::mutex mutex_;
#endif
};

// Threads wait under a Lock until another notifies them. A wait may end
// without a notification: wait in a loop over the condition (wait_until).
class Signal {
public:
    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    // `held` is locked by the caller; it is unlocked while waiting and
    // locked again before this returns.
    void wait(Lock& held);
    void notify_one();
    void notify_all();

    template <class Condition>
    void wait_until(std::unique_lock<Lock>& held, Condition condition) {
        while (!condition()) wait(*held.mutex());
    }

private:
#ifdef _WIN32
    void* condition_ = nullptr;  // a CONDITION_VARIABLE, CONDITION_VARIABLE_INIT
    // Threads in wait(), counted under the lock: a notification with none
    // waiting costs nothing, where the system's wake would still search
    // its table of waiters under a lock of its own (wine: a spin lock that
    // every thread's wake and wait takes in turn).
    std::atomic<unsigned> waiting_{0};
#else
    std::condition_variable signal_;
#endif
};

}  // namespace platform
