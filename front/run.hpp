// The frame of every run: from the command-line words to the exit status.
#pragma once

#include "base/status.hpp"
#include "front/options.hpp"

namespace front {

// Reads the words into `options` and carries out the run. The settings,
// pass phrase included, are wiped on every exit.
base::Status run(Options& options, int count, char** words);

}  // namespace front
