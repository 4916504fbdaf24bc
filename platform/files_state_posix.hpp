// The POSIX side's own part of the files layer: its descriptor and what
// an output file keeps while it is made. Only platform/files.hpp
// includes it, on this system.
#pragma once

namespace platform {

// A file descriptor; -1 when none.
using Descriptor = int;

struct OutputFileState {
    enum class Way { none, unnamed, hidden };
    Way way = Way::none;
    bool replaces = false;         // may take the place of an entry of its name
    Descriptor folder = -1;        // the output's folder, open while `way` is not none
    bool folder_readable = false;  // else only usable to name files in
    char leaf[4096] = {};          // the final name within the folder
    char hidden[64] = {};          // the hidden name, for Way::hidden
};

}  // namespace platform
