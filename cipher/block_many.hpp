// The block function over many independent blocks under one key, as
// decryption needs it: every keystream block of a piece is E of a
// ciphertext block already at hand, so they need not wait for each other.
// Each path gives exactly the bytes of cipher_block; they differ in speed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher {

enum class BlockPath {
    best,         // the fastest this processor runs
    avx512,       // sixteen blocks per vector (x86-64 with AVX-512F only)
    avx2,         // eight blocks per vector (x86-64 with AVX2 only)
    simd128,      // four blocks per vector (WebAssembly built with SIMD only)
    interleaved,  // several blocks at once in plain C++, any machine
    single,       // one cipher_block call per block
};

// out[8i..8i+7] = E_key(in[8i..8i+7]) for every i below `count`. `out` may
// be `in` itself; otherwise the two must not overlap.
void cipher_blocks(const std::uint8_t* in, std::size_t count,
                   const std::uint8_t key[8], std::uint8_t* out);

// Chooses the path for every later cipher_blocks call; `best` is the
// default. Returns false, changing nothing, when this processor cannot run
// the path asked for. Meant for tests and benchmarks, before any threads.
bool set_block_path(BlockPath path);

// The path cipher_blocks takes now, `best` resolved.
BlockPath block_path();

}  // namespace cipher
