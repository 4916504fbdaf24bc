// What the file loop and the read-ahead pipeline share: the size of a
// piece and the direction of the work.
#pragma once

#include <cstddef>

namespace filecrypt {

// Size of the buffer and of every read request. Every piece but the last
// is this long, a multiple of 8, so blocks never straddle pieces.
inline constexpr std::size_t PIECE_SIZE = 16384;

enum class Direction { encrypt, decrypt };

}  // namespace filecrypt
