// Helper threads, for work that runs beside the main loop.
#pragma once

#include <memory>

namespace platform {

// Owns at most one thread running body(context), and joins it when it
// goes; the body must come to its end on its own.
class Thread {
public:
    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread. False, with nothing started, when the system
    // refuses one (or memory for it runs out).
    bool start(void (*body)(void* context), void* context);
    // Waits for the thread's end; nothing if none runs.
    void join();

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

}  // namespace platform
