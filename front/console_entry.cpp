#include "front/console_entry.hpp"

namespace front {

void read_pass_phrase(char* buffer, std::uint16_t size) {
    if (size > 0) buffer[0] = '\0';
}

}  // namespace front
