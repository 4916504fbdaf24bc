// The starred, editable pass-phrase entry at the console.
#pragma once

#include <cstdint>

namespace front {

// Leaves the entered text, zero-terminated, in `buffer`; an empty text
// means that no pass phrase was entered.
void read_pass_phrase(char* buffer, std::uint16_t size);

}  // namespace front
