// The cipher as the page's workers call it, and the key's rules as the
// page calls them: a WebAssembly module with no imports, whose exports
// take a pass phrase and then transform one slice of the file at a time
// in its own memory (one stream at a time, as one worker runs one file),
// or say what a key's bytes draw and, after a decryption that looks
// random, the hint (the page's own instance, on its thread). The texts
// are the program's: the page shows them and restates no rule.
#include <cstdint>
#include <cstring>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "cipher/block_many.hpp"
#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "judge/hint.hpp"
#include "judge/key_text.hpp"
#include "judge/looks_random.hpp"

namespace {

// A few MiB: large enough that the calls across cost nothing, small
// enough that a file of any size goes through a bounded memory.
constexpr std::uint32_t SLICE_SIZE = 4u << 20;
constexpr std::uint32_t PASS_PHRASE_MAX = 256;

alignas(16) std::uint8_t slice[SLICE_SIZE];
std::uint8_t pass_phrase[PASS_PHRASE_MAX];
std::uint8_t resume_block[8];
cipher::StreamState state;

// The rules' side: what the page hands in (a key file's name, the typed
// text's UTF-8 bytes) and the lines it gets back, each ended by a line end.
constexpr std::uint32_t NAME_SIZE = 4096;
constexpr std::uint32_t TYPED_SIZE = 1024;
constexpr std::uint32_t TEXT_SIZE = 16384;
char name[NAME_SIZE];
std::uint8_t typed[TYPED_SIZE];
char text[TEXT_SIZE];
std::uint32_t text_length;

// The hint's tries and what they decrypt in: key material and, under the
// right try, plain text, wiped once used.
judge::HintTries tries;
cipher::StreamState try_stream;
judge::RandomJudge try_judge;
std::uint8_t try_piece[16384];

void add_line(void*, const char* line) {
    const std::size_t n = std::strlen(line);
    if (text_length + n + 1 > TEXT_SIZE) return;
    std::memcpy(text + text_length, line, n);
    text_length += static_cast<std::uint32_t>(n);
    text[text_length++] = '\n';
}

// The warnings of `length` bytes of the pass-phrase buffer from `source`,
// and SHORT_WARNING, into the text; the hint's tries when `decrypting`.
// The buffer is wiped.
std::uint32_t take_key(std::uint32_t length, judge::KeySource source, bool decrypting) {
    text_length = 0;
    base::secure_wipe(&tries, sizeof tries);
    if (length > PASS_PHRASE_MAX) length = PASS_PHRASE_MAX;
    const bool cut = source == judge::KeySource::key_file && length == judge::KEY_FILE_BYTES;
    judge::KeyReading reading = judge::read_key(pass_phrase, length, source, cut);
    judge::say_key_warnings(reading, source, name, add_line, nullptr);
    base::secure_wipe(&reading, sizeof reading);
    if (length < judge::SHORT_PHRASE_BYTES) add_line(nullptr, base::msg::SHORT_WARNING);
    if (decrypting) judge::hint_prepare(tries, pass_phrase, length, source, cut);
    base::secure_wipe(pass_phrase, sizeof pass_phrase);
    return text_length;
}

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
    return judge::looks_random(slice, length < SLICE_SIZE ? length : SLICE_SIZE);
}

// ---- The key's rules, the warnings and the hint, for the page's thread.

QUELM_EXPORT(text_address) char* text_address() { return text; }
QUELM_EXPORT(name_address) char* name_address() { return name; }
QUELM_EXPORT(name_size) std::uint32_t name_size() { return NAME_SIZE; }
QUELM_EXPORT(typed_address) std::uint8_t* typed_address() { return typed; }
QUELM_EXPORT(typed_size) std::uint32_t typed_size() { return TYPED_SIZE; }
// How much of a key file is the key, and how much of a decryption's
// output is judged (and so read again for the hint's tries).
QUELM_EXPORT(key_file_bytes) std::uint32_t key_file_bytes() { return judge::KEY_FILE_BYTES; }
QUELM_EXPORT(judge_span) std::uint32_t judge_span() { return judge::JUDGE_SPAN; }

// How many of the first `length` typed bytes a pass phrase keeps, as the
// program's prompt keeps the same keys. The typed bytes are wiped.
QUELM_EXPORT(typed_kept) std::uint32_t typed_kept(std::uint32_t length) {
    if (length > TYPED_SIZE) length = TYPED_SIZE;
    const auto kept = static_cast<std::uint32_t>(judge::typed_bytes_kept(typed, length));
    base::secure_wipe(typed, sizeof typed);
    return kept;
}

// A key file's first `length` bytes in the pass-phrase buffer, its name
// (`name_length` bytes) in the name buffer: the length of the warnings'
// lines in the text. Tries for the hint are made for a decryption.
QUELM_EXPORT(key_file_take)
std::uint32_t key_file_take(std::uint32_t length, std::uint32_t name_length, bool decrypting) {
    if (name_length >= NAME_SIZE) name_length = NAME_SIZE - 1;
    name[name_length] = '\0';
    return take_key(length, judge::KeySource::key_file, decrypting);
}

// The same for a typed pass phrase, the bytes kept of it.
QUELM_EXPORT(typed_take) std::uint32_t typed_take(std::uint32_t length, bool decrypting) {
    name[0] = '\0';
    return take_key(length, judge::KeySource::page_field, decrypting);
}

// The lines of a decryption whose output looks random: the warning and its
// benign cause.
QUELM_EXPORT(random_said) std::uint32_t random_said() {
    text_length = 0;
    add_line(nullptr, base::msg::RANDOM_WARNING);
    add_line(nullptr, base::msg::RANDOM_CAUSE);
    return text_length;
}

// The ciphertext's first `length` bytes in the slice: the length of the
// hint's line in the text, 0 when no try gives clearly other data.
QUELM_EXPORT(hint_find_line) std::uint32_t hint_find_line(std::uint32_t length) {
    text_length = 0;
    const std::size_t judged = length < judge::JUDGE_SPAN ? length : judge::JUDGE_SPAN;
    const int found = judge::hint_find(tries, slice, judged, try_piece, sizeof try_piece,
                                       try_stream, try_judge);
    cipher::stream_wipe(try_stream);
    base::secure_wipe(&try_judge, sizeof try_judge);
    base::secure_wipe(try_piece, sizeof try_piece);
    if (found >= 0) {
        judge::Line line;
        judge::hint_line(tries, found, name, line);
        add_line(nullptr, line.text);
    }
    base::secure_wipe(slice, sizeof slice);
    return text_length;
}

// The tries and the name are wiped: the run is over.
QUELM_EXPORT(hint_forget) void hint_forget() {
    base::secure_wipe(&tries, sizeof tries);
    base::secure_wipe(name, sizeof name);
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
