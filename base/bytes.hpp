// Explicit little-endian words, so every machine reads and writes the
// same bytes. Each is one plain load or store of the word (byte-swapped on
// a big-endian machine): built from single bytes instead, the compiler
// assembles the word with a shift and an or a byte, and those steps lie
// on the chain of every block that goes through memory.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace base {

static_assert(std::endian::native == std::endian::little ||
                  std::endian::native == std::endian::big,
              "bytes of a word in neither little- nor big-endian order");

inline std::uint32_t swap_if_big_endian(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) {
        return (v >> 24) | (v >> 8 & 0xff00u) | (v << 8 & 0xff0000u) | (v << 24);
    } else {
        return v;
    }
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swap_if_big_endian(v);
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
    v = swap_if_big_endian(v);
    std::memcpy(p, &v, 4);
}

}  // namespace base
