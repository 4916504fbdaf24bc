#include "front/options.hpp"

#include <cstring>

#include "cipher/wipe.hpp"

namespace front {

Options options;

void options_clear(Options& o) {
    cipher::secure_wipe(&o, sizeof o);
    o.verbose = 1;
}

void options_wipe_pass_phrase(Options& o) {
    cipher::secure_wipe(o.pass_phrase, sizeof o.pass_phrase);
    o.pass_length = 0;
}

}  // namespace front
