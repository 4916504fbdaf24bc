// Where the pass phrase comes from when the command line gives none.
#pragma once

#include "base/status.hpp"
#include "filecrypt/file_crypt.hpp"
#include "front/options.hpp"

namespace front {

// A /K is the one source, even with no name after it; without one,
// QUELM_KEY, then the console. A key file is never the input (compared as
// files, not names) nor a terminal: it then gives nothing, said before
// anything is read. Leaves the bytes in o.pass_phrase, their number in
// o.pass_length, 0 when the source gave none (why is said: an empty
// QUELM_KEY, an entry cancelled), and where they came from in o.source,
// with the warnings their slips draw (phrase_warnings.hpp). Before the
// console asks, the input must open (into `input`, which the file work
// then reads) and the output's name be free, else the result is that
// failure's status (its message said) and nobody is asked. A process
// without a terminal is not asked at all: the result is no_pass_phrase,
// with a line that says which sources to give. An encryption's pass
// phrase is asked for twice; when the two differ, both are wiped, the
// mismatch is said, and the result is no_pass_phrase. Otherwise done,
// whatever the length.
base::Status obtain_pass_phrase(Options& o, filecrypt::RunInput& input);

// The key file as messages name it: its name, or "standard input" for /K-.
const char* key_file_name(const Options& o);

}  // namespace front
