// How many processors the program may run on.
#pragma once

namespace platform {

// The processors this process is allowed to run on (its affinity), at
// least 1.
unsigned usable_processors();

}  // namespace platform
