#include "diag/self_test.hpp"

namespace diag {

void run_self_test() {}

}  // namespace diag
