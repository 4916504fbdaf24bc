// The cipher as the page's worker calls it: a WebAssembly module with no
// imports, whose exports take a pass phrase and then transform one slice
// of the file at a time in its own memory. One stream at a time, as one
// worker runs one file.
#include <cstdint>

#include "base/wipe.hpp"
#include "cipher/block_many.hpp"
#include "cipher/key_hash.hpp"
#include "cipher/looks_random.hpp"
#include "cipher/stream.hpp"

namespace {

// A few MiB: large enough that the calls across cost nothing, small
// enough that a file of any size goes through a bounded memory.
constexpr std::uint32_t SLICE_SIZE = 4u << 20;
constexpr std::uint32_t PASS_PHRASE_MAX = 256;

alignas(16) std::uint8_t slice[SLICE_SIZE];
std::uint8_t pass_phrase[PASS_PHRASE_MAX];
std::uint8_t resume_block[8];
cipher::StreamState state;

}  // namespace

#define QUELM_EXPORT(name) extern "C" __attribute__((export_name(#name)))

QUELM_EXPORT(slice_address) std::uint8_t* slice_address() { return slice; }
QUELM_EXPORT(slice_size) std::uint32_t slice_size() { return SLICE_SIZE; }
QUELM_EXPORT(pass_phrase_address) std::uint8_t* pass_phrase_address() { return pass_phrase; }
QUELM_EXPORT(resume_block_address) std::uint8_t* resume_block_address() { return resume_block; }

// The key of the first `length` bytes of the pass-phrase buffer; the
// buffer and the key are wiped once the stream holds it. False for a
// length the buffer cannot hold.
QUELM_EXPORT(stream_begin) bool stream_begin(std::uint32_t length) {
    if (length > PASS_PHRASE_MAX) return false;
    std::uint8_t key[8];
    cipher::key_hash(pass_phrase, static_cast<std::uint16_t>(length), key);
    base::secure_wipe(pass_phrase, sizeof pass_phrase);
    cipher::stream_start(state, key);
    base::secure_wipe(key, sizeof key);
    return true;
}

QUELM_EXPORT(encrypt_slice) void encrypt_slice(std::uint32_t length) {
    cipher::encrypt_piece(state, slice, length < SLICE_SIZE ? length : SLICE_SIZE);
}

// Decryption can start at any block boundary: the state just after the
// ciphertext block in the resume buffer, under the key already taken.
// So several workers can each decrypt slices of one file.
QUELM_EXPORT(decrypt_resume) void decrypt_resume() {
    cipher::stream_resume(state, state.key, resume_block);
}

QUELM_EXPORT(decrypt_slice) void decrypt_slice(std::uint32_t length) {
    cipher::decrypt_piece(state, slice, length < SLICE_SIZE ? length : SLICE_SIZE);
}

// Whether the first `length` bytes of the slice, a decryption's first
// plain bytes, look like random bytes, as a wrong pass phrase's do (the
// program's own judge: its first 64 KiB, nothing under 64 bytes).
QUELM_EXPORT(slice_looks_random) bool slice_looks_random(std::uint32_t length) {
    return cipher::looks_random(slice, length < SLICE_SIZE ? length : SLICE_SIZE);
}

// The key, the stream and the last slice are wiped.
QUELM_EXPORT(stream_end) void stream_end() {
    cipher::stream_wipe(state);
    base::secure_wipe(slice, sizeof slice);
}

// Which many-blocks path decryption takes: the SIMD one in the module
// built for it.
QUELM_EXPORT(uses_simd) bool uses_simd() {
    return cipher::block_path() == cipher::BlockPath::simd128;
}
