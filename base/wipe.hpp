// Clearing secrets in a way the optimizer may not drop.
#pragma once

#include <cstddef>
#include <cstring>

namespace base {

inline void secure_wipe(void* data, std::size_t length) {
    if (length == 0) return;
#if defined(__GNUC__) || defined(__clang__)
    // A plain memset, at the speed of the C library's: a byte at a time
    // through a volatile pointer is many times slower, and the read-ahead
    // wipes every batch it read into. The empty asm may
    // read the bytes through `data`, so the stores stay.
    std::memset(data, 0, length);
    __asm__ __volatile__("" : : "r"(data) : "memory");
#else
    // Volatile stores count as observable.
    volatile unsigned char* at = static_cast<volatile unsigned char*>(data);
    while (length-- > 0) *at++ = 0;
#endif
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
