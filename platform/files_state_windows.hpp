// The Windows side's own part of the files layer: its descriptor and what
// an output file keeps while it is made. Only platform/files.hpp
// includes it, on this system.
#pragma once

#include <cstdint>

namespace platform {

// A HANDLE's value; -1 (INVALID_HANDLE_VALUE) when none.
using Descriptor = std::intptr_t;

// There are no unnamed files: the output is always written under a
// hidden name beside the final one.
struct OutputFileState {
    enum class Way { none, hidden };
    Way way = Way::none;
    bool replaces = false;  // may take the place of an entry of its name
    char leaf[4096] = {};   // the whole final name
    char hidden[64] = {};   // the hidden name within its folder
};

}  // namespace platform
