// Bytes from a fixed generator, so a failure can be reproduced.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace testing_support {

inline std::string pseudo_random_bytes(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

}  // namespace testing_support
