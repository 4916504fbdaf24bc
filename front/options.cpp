/*
 * Settings are reset by wiping, so zero must suit every field not set afterwards.
 */
#include "front/options.hpp"

#include "base/wipe.hpp"

namespace front {

void options_clear(Options& o) {
    base::secure_wipe(&o, sizeof o);
    o.verbose = true;
    // A null pointer need not be all zero bytes.
    o.key_name_apart = nullptr;
}

void options_wipe_pass_phrase(Options& o) {
    base::secure_wipe(o.pass_phrase, sizeof o.pass_phrase);
    o.pass_length = 0;
}

}  // namespace front
