// The run settings: one record that the entry point owns, written only
// while the command line and the pass phrase are read.
#pragma once

#include <cstdint>

#include "judge/key_text.hpp"

namespace front {

// Room for the longest pass phrase and its terminating zero byte.
inline constexpr unsigned PASS_PHRASE_MAX = 256;
// Room for the longest path Linux takes (PATH_MAX), terminating zero byte
// included; the same on every system, so the same names are refused.
inline constexpr unsigned NAME_FIELD_SIZE = 4096;

struct Options {
    bool test_mode;       // /T
    bool pass_continues;  // set by /P: later plain words join the pass phrase
    bool encrypt;         // /E; never true together with decrypt
    bool decrypt;         // /D
    bool verbose;         // cleared by /S
    bool verify;          // /V: a decryption whose output looks random is refused
    bool key_named;       // a /K was given, with or without a name after it
    // The plain word right after a bare /K, which most likely is the name
    // it lacks (it became a file name instead); null when none.
    const char* key_name_apart;
    // The pass phrase began with a bare /P: the blank before the word
    // after it is part of it.
    bool pass_apart;
    char pass_phrase[PASS_PHRASE_MAX + 1];
    std::uint16_t pass_length;  // 0: no pass phrase known
    judge::KeySource source;    // where the pass phrase came from, once known
    char in_name[NAME_FIELD_SIZE];
    char out_name[NAME_FIELD_SIZE];
    char key_file[NAME_FIELD_SIZE];
};

// Every field to its start value: flags off, verbose on, texts empty.
void options_clear(Options& o);

// Clears the pass phrase, so that another source or word may fill it.
void options_wipe_pass_phrase(Options& o);

}  // namespace front
