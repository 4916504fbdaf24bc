// Clearing secrets in a way the optimizer may not drop: the stores go
// through a volatile pointer, so they count as observable.
#pragma once

#include <cstddef>

namespace base {

inline void secure_wipe(void* data, std::size_t length) {
    volatile unsigned char* at = static_cast<volatile unsigned char*>(data);
    while (length-- > 0) *at++ = 0;
}

// Wipes a whole object when the scope ends, whichever exit it takes, so a
// later early return cannot forget it; sizeof covers every field.
template <class T>
class WipeOnExit {
public:
    explicit WipeOnExit(T& target) : target_(target) {}
    ~WipeOnExit() { secure_wipe(&target_, sizeof target_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& target_;
};

}  // namespace base
