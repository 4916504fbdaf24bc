// The parts of the process layer that are the same on every system.
#include "platform/process.hpp"

#include <cstdlib>
#include <ctime>

#include "platform/screen.hpp"

namespace platform {

void process_exit(int status) {
    out_flush();
    std::exit(status);
}

std::int64_t calendar_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace platform
