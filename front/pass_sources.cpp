#include "front/pass_sources.hpp"

namespace front {

std::uint16_t obtain_pass_phrase(Options&) { return 0; }

}  // namespace front
