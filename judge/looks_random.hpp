// Whether decrypted bytes look like uniform random bytes, as those of a
// decryption under a wrong pass phrase do. The file format has no check
// value, so this is the one sign the program can give; a file that is itself
// random, or compressed with no signature of its own, looks the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace judge {

inline constexpr std::size_t JUDGE_MIN_BYTES = 64;     // shorter output is not judged
inline constexpr std::size_t JUDGE_SPAN = 64 * 1024;   // only the first bytes are judged
// The deepest signature ends here ("ustar" at 257).
inline constexpr std::size_t JUDGE_HEAD_BYTES = 262;

// The most keys a hint tries (hint.hpp): the chance that one of them
// passes judge_clearly_not_random by chance is bounded for this many.
inline constexpr std::size_t HINT_TRIES_MAX = 8;

// Fed the output from its first byte on, in pieces of any size; keeps what it
// needs of the first JUDGE_SPAN bytes (its byte counts, its first bytes for the
// signatures). Holds facts about plain text: wipe it when done (one wipe over
// sizeof, base/wipe.hpp).
struct RandomJudge {
    std::uint32_t counts[256];              // of each byte value, first JUDGE_SPAN bytes
    std::uint8_t head[JUDGE_HEAD_BYTES];    // the first bytes, for the signatures
    std::size_t judged;                     // bytes counted, at most JUDGE_SPAN
};

void judge_start(RandomJudge& judge);
void judge_add(RandomJudge& judge, const std::uint8_t* data, std::size_t length);
// True when at least JUDGE_MIN_BYTES were given, the first bytes begin with no
// known file signature, and the byte counts of the first min(total, JUDGE_SPAN)
// bytes look uniform.
bool judge_looks_random(const RandomJudge& judge);

// A far stronger sign than !judge_looks_random, for a hint that names a
// slip and tries `tries` keys (1 to HINT_TRIES_MAX) to find it: byte
// counts far beyond any that uniform bytes give, or a signature that
// random bytes begin with so seldom that all the tries together pass by
// chance at most once in 100000 runs (the looser the fewer the tries:
// with one try most OpenPGP headers count, with the most only those of
// three fixed bytes or tighter; the short and loose ones, which random
// bytes begin with about once in 6000, never). Fed the same way; false
// under JUDGE_MIN_BYTES.
bool judge_clearly_not_random(const RandomJudge& judge, std::size_t tries);

// The bounds of that judgement's counts, in thousandths of a chi-square
// value as in JudgeLimits, the same at every size: uniform bytes average
// 255 over the 256 byte values and 15 over the high four bits, and text
// of 64 bytes gives several times as much.
inline constexpr std::uint32_t CLEAR_HIGH_256 = 512000;
inline constexpr std::uint32_t CLEAR_HIGH_16 = 128000;

// One call over a whole buffer (its first JUDGE_SPAN bytes), for callers that
// have it in memory.
bool looks_random(const std::uint8_t* data, std::size_t length);

// The bounds the byte counts of `judged` bytes (JUDGE_MIN_BYTES to JUDGE_SPAN)
// must keep, in thousandths of a chi-square value: over the 256 byte values
// between low_256 and high_256, over the 16 values of the high four bits at
// most high_16. Given for the measurement that checks them against the exact
// distribution of uniform bytes.
struct JudgeLimits {
    std::uint32_t low_256;
    std::uint32_t high_256;
    std::uint32_t high_16;
};
JudgeLimits judge_limits(std::size_t judged);

}  // namespace judge
