// The warnings about a pass phrase that holds what the user most likely
// did not mean to (judge/key_text.hpp has the rules and their words), on
// standard error, whatever /S says; the pass phrase keeps every byte.
#pragma once

#include <cstddef>

#include "judge/key_text.hpp"

namespace front {

// The warnings the key's bytes draw for their source; `name`: the key
// file's, as given ("standard input" for /K-), null for other sources.
// `cut`: a key file that may go on after the bytes taken.
void warn_key_slips(judge::KeySource source, const char* name, const char* phrase,
                    std::size_t length, bool cut);

}  // namespace front
