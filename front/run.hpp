// The frame of every run: from the command-line words to the exit status.
#pragma once

namespace front {

int run(int count, char** words);

}  // namespace front
