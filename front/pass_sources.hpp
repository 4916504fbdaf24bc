// Where the pass phrase comes from when the command line gives none.
#pragma once

#include "base/status.hpp"
#include "front/options.hpp"

namespace front {

// Tries the key file, then QUELM_KEY, then the console. Leaves the bytes in
// o.pass_phrase and their number in o.pass_length, 0 when no source gave
// any. An encryption's pass phrase typed at a terminal is asked for twice;
// when the two differ, both are wiped, the mismatch is said, and the
// result is no_pass_phrase. Otherwise done, whatever the length.
base::Status obtain_pass_phrase(Options& o);

}  // namespace front
