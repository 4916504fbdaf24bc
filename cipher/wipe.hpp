// Clearing secrets in a way the optimizer may not drop: the stores go
// through a volatile pointer, so they count as observable.
#pragma once

#include <cstddef>

namespace cipher {

inline void secure_wipe(void* data, std::size_t length) {
    volatile unsigned char* at = static_cast<volatile unsigned char*>(data);
    while (length-- > 0) *at++ = 0;
}

}  // namespace cipher
