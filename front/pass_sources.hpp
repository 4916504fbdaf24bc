// Where the pass phrase comes from when the command line gives none.
#pragma once

#include <cstdint>

#include "front/options.hpp"

namespace front {

// Tries the key file, then QUELM_KEY, then the console. Leaves the bytes in
// o.pass_phrase and yields their number; 0 when no source gave any.
std::uint16_t obtain_pass_phrase(Options& o);

}  // namespace front
