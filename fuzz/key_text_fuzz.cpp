// Fuzz target: a key's bytes read as text, the warnings they draw, the
// typed cut and the hint's tries, for any bytes from any source.
//
// The first byte picks the source and the name's length; the rest, up to
// a key file's 256 bytes, is the key, in a heap block of exactly its size
// so that AddressSanitizer catches a read past it. The text made of it,
// the lines and the tries must stay within their rooms, the tries must be
// keys other than the one given and each other, and the typed cut must end
// on a whole character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cipher/key_hash.hpp"
#include "judge/hint.hpp"
#include "judge/key_text.hpp"
#include "judge/line.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void take_line(void*, const char* line) { check(std::strlen(line) < judge::LINE_ROOM); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto source = static_cast<judge::KeySource>(data[0] % 5);
    std::size_t length = size - 1;
    if (length > judge::KEY_FILE_BYTES) length = judge::KEY_FILE_BYTES;
    std::unique_ptr<std::uint8_t[]> key(new std::uint8_t[length > 0 ? length : 1]);
    std::memcpy(key.get(), data + 1, length);
    const bool cut = length == judge::KEY_FILE_BYTES;

    const judge::KeyReading reading = judge::read_key(key.get(), length, source, cut);
    check(reading.odd_count <= sizeof reading.odd_bytes);
    judge::say_key_warnings(reading, source, "k.key", take_line, nullptr);

    // The text as UTF-8, in each page, fits its room.
    std::unique_ptr<std::uint8_t[]> text(new std::uint8_t[judge::TEXT_ROOM]);
    for (judge::CodePage page : judge::CODE_PAGES) {
        check(judge::key_as_utf8(key.get(), length, reading.kind, page, cut, text.get()) <=
              judge::TEXT_ROOM);
    }

    const std::size_t kept = judge::typed_bytes_kept(key.get(), length);
    check(kept <= length && kept <= judge::TYPED_BYTES_MAX);
    check(judge::typed_bytes_kept(key.get(), kept) == kept);

    judge::HintTries tries;
    judge::hint_prepare(tries, key.get(), length, source, cut);
    check(tries.count <= judge::HINT_TRIES_MAX);
    std::uint8_t given[8];
    cipher::key_hash(key.get(), static_cast<std::uint16_t>(length), given);
    for (std::size_t i = 0; i < tries.count; ++i) {
        check(std::memcmp(tries.tries[i].key, given, 8) != 0);
        for (std::size_t j = 0; j < i; ++j) {
            check(std::memcmp(tries.tries[i].key, tries.tries[j].key, 8) != 0);
        }
    }
    // The tries over the key's own bytes as ciphertext, a few bytes at a
    // time, and the line of each.
    std::uint8_t scratch[7];
    cipher::StreamState stream;
    judge::RandomJudge judged;
    judge::hint_find(tries, key.get(), length, scratch, sizeof scratch, stream, judged);
    for (std::size_t i = 0; i < tries.count; ++i) {
        judge::Line line;
        judge::hint_line(tries, static_cast<int>(i), "k.key", line);
        check(line.length < judge::LINE_ROOM && std::strncmp(line.text, "HINT: ", 6) == 0);
    }
    return 0;
}
