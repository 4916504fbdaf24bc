// The name that stands for a standard stream: standard input as the
// input (or as the key file), standard output as the output.
#pragma once

namespace filecrypt {

inline constexpr char STANDARD_STREAM[] = "-";

inline bool names_standard_stream(const char* name) {
    return name[0] == STANDARD_STREAM[0] && name[1] == '\0';
}

}  // namespace filecrypt
