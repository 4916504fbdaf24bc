// Looking up the process's environment variables.
#pragma once

namespace platform {

// The value of the variable with exactly this name, or nullptr when it is
// not defined. A variable defined with an empty value gives "".
const char* environment_value(const char* name);

}  // namespace platform
