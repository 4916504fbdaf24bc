/*
 * Looks variables up through getenv, whose result callers must not free.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace platform {

const char* environment_value(const char* name) { return std::getenv(name); }

}  // namespace platform
