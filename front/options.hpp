// The run settings: one process-wide record, written only while the
// command line and the pass phrase are read.
#pragma once

#include <cstdint>

namespace front {

// Room for the longest pass phrase and its terminating zero byte.
inline constexpr unsigned PASS_PHRASE_MAX = 256;
// Room for the longest path Linux takes (PATH_MAX), terminating zero byte
// included; the same on every system, so the same names are refused.
inline constexpr unsigned NAME_FIELD_SIZE = 4096;

struct Options {
    std::int16_t test_mode;       // /T
    std::int16_t pass_continues;  // set by /P: later plain words join the pass phrase
    std::int16_t encrypt;         // /E; never 1 together with decrypt
    std::int16_t decrypt;         // /D
    std::int16_t verbose;         // cleared by /S
    char pass_phrase[PASS_PHRASE_MAX + 1];
    std::uint16_t pass_length;    // 0: no pass phrase known
    char in_name[NAME_FIELD_SIZE];
    char out_name[NAME_FIELD_SIZE];
    char key_file[NAME_FIELD_SIZE];
};

extern Options options;

// Every field to its start value: flags 0, verbose 1, texts empty.
void options_clear(Options& o);

// Clears the pass phrase once it has been used.
void options_wipe_pass_phrase(Options& o);

}  // namespace front
