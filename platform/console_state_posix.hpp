// The POSIX side's own part of the console. Only platform/console.hpp
// includes it, on this system.
#pragma once

namespace platform {

struct ConsoleState {
    int fd = -1;  // the controlling terminal, for the keys and what is shown
};

}  // namespace platform
