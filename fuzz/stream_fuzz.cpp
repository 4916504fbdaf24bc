// Fuzz target: the cipher-feedback stream cut into any pieces.
//
// Input: 8 key bytes, a count byte n, n cut bytes, then the data. The cut
// bytes give the piece lengths, used in turn until the data is used up
// (each byte v: v bytes below 200, else (v - 200) * 64, up to 3520);
// encryption and decryption use the cuts in opposite order, so the two
// see different pieces.
//
// Checked: encryption in pieces equals encryption in one pass, and both
// equal a byte-at-a-time formulation on the literal block function;
// decryption in pieces and in one pass gives the data back, and so does
// decryption resumed at a block boundary (the first cut byte picks it)
// from the ciphertext block before it alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cipher/constants.hpp"
#include "cipher/stream.hpp"
#include "support/reference_cipher.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
    if (!condition) std::abort();
}

std::size_t piece_length(std::uint8_t v) {
    return v < 200 ? v : static_cast<std::size_t>(v - 200) * 64;
}

void reference_block(const std::uint8_t in[8], const std::uint8_t key[8], std::uint8_t out[8]) {
    testing_support::reference_cipher_block(in, key, out, cipher::ROUND_ADDEND,
                                            cipher::ROUND_MULTIPLIER);
}

// Each byte is combined with the keystream block made from the ciphertext
// block before it, E(FEEDBACK_START) for the first.
Bytes reference_encrypt(const Bytes& plain, const std::uint8_t key[8]) {
    Bytes out(plain.size());
    std::uint8_t feedback[8];
    reference_block(cipher::FEEDBACK_START.data(), key, feedback);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        out[i] = plain[i] ^ feedback[i % 8];
        if (i % 8 == 7) reference_block(&out[i - 7], key, feedback);
    }
    return out;
}

enum class Way { encrypt, decrypt };

// Pieces cut by `cuts` in turn; a cut list of only zeros is one pass.
Bytes run(Way way, Bytes data, const std::uint8_t key[8], const std::vector<std::uint8_t>& cuts) {
    cipher::StreamState state;
    std::memset(&state, 0xC3, sizeof state);  // nothing may depend on the old state
    cipher::stream_start(state, key);
    std::size_t at = 0;
    std::size_t turn = 0;
    std::size_t empty_in_a_row = 0;
    while (at < data.size()) {
        std::size_t n = cuts.empty() ? data.size() : piece_length(cuts[turn++ % cuts.size()]);
        n = std::min(n, data.size() - at);
        if (n == 0 && ++empty_in_a_row >= cuts.size()) {
            n = data.size() - at;  // only empty pieces left in the list
        } else if (n != 0) {
            empty_in_a_row = 0;
        }
        // Each piece in a block of its own size, so a touch past it is caught.
        std::vector<std::uint8_t> piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                                        data.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (way == Way::encrypt) {
            cipher::encrypt_piece(state, piece.data(), piece.size());
        } else {
            cipher::decrypt_piece(state, piece.data(), piece.size());
        }
        std::copy(piece.begin(), piece.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
        check(state.feedback_pos == at % 8);
    }
    cipher::stream_wipe(state);
    for (std::size_t i = 0; i < sizeof state; ++i) {
        check(reinterpret_cast<const std::uint8_t*>(&state)[i] == 0);
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    std::uint8_t key[8];
    std::memcpy(key, data, 8);
    std::size_t cut_count = data[8];
    std::size_t at = 9;
    cut_count = std::min(cut_count, size - at);
    std::vector<std::uint8_t> cuts(data + at, data + at + cut_count);
    at += cut_count;
    const Bytes plain(data + at, data + size);
    std::vector<std::uint8_t> reversed(cuts.rbegin(), cuts.rend());

    const Bytes expected = reference_encrypt(plain, key);
    const Bytes whole = run(Way::encrypt, plain, key, {});
    const Bytes cut = run(Way::encrypt, plain, key, cuts);
    check(whole == expected);
    check(cut == expected);
    check(run(Way::decrypt, cut, key, reversed) == plain);
    check(run(Way::decrypt, cut, key, {}) == plain);

    const std::size_t blocks = plain.size() / 8;
    if (blocks > 0 && !cuts.empty()) {
        const std::size_t from = 8 * (1 + cuts[0] % blocks);  // a boundary after block 0
        cipher::StreamState state;
        std::memset(&state, 0x3C, sizeof state);
        cipher::stream_resume(state, key, &cut[from - 8]);
        Bytes tail(cut.begin() + static_cast<std::ptrdiff_t>(from), cut.end());
        cipher::decrypt_piece(state, tail.data(), tail.size());
        check(std::equal(tail.begin(), tail.end(), plain.begin() + static_cast<std::ptrdiff_t>(from)));
    }
    return 0;
}
