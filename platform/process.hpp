// Process-wide set-up and the one way out of the process.
#pragma once

namespace platform {

// Makes sure descriptors 0 to 2 are open (so no file the run creates can
// land on standard output), turns SIGPIPE and SIGXFSZ into plain write
// errors, and sets up screen output.
void process_init();

// Writes out pending screen output and ends the process with the status.
[[noreturn]] void process_exit(int status);

}  // namespace platform
