// Properties of the block function, the key hash and the feedback stream
// that the file format relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cipher/cipher_block.hpp"
#include "cipher/constants.hpp"
#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"
#include "support/reference_cipher.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The seed is fixed and the standard defines what mt19937 yields, so a failing case repeats with
// the same bytes on every run and platform. Each byte is the top 8 bits of one 32-bit draw.
Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
    return bytes;
}

// Hashes the pass in one call, as the yardstick for split adds below. The length is cut to 16
// bits, so a pass must stay within 65535 bytes.
Bytes key_of(const Bytes& pass) {
    Bytes key(8);
    cipher::key_hash(pass.data(), static_cast<std::uint16_t>(pass.size()), key.data());
    return key;
}

// Takes data by value because encrypt_piece works in place: the caller's plain text stays for
// comparison. A fresh state each call means every result starts at the beginning of the stream.
Bytes encrypt_whole(const Bytes& key, Bytes data) {
    cipher::StreamState state;
    cipher::stream_start(state, key.data());
    cipher::encrypt_piece(state, data.data(), data.size());
    return data;
}

Bytes decrypt_whole(const Bytes& key, Bytes data) {
    cipher::StreamState state;
    cipher::stream_start(state, key.data());
    cipher::decrypt_piece(state, data.data(), data.size());
    return data;
}

TEST(CipherBlock, AgreesWithTheLiteralFormulation) {
    // Each trial uses 16 bytes, 8 of input then 8 of key, giving 20000 trials. The zeroing below
    // covers the first four trials, input and key alike.
    Bytes data = random_bytes(16 * 20000, 7);
    // Words with zero low or top bits make rotations by 0 common.
    for (std::size_t i = 0; i < 64; ++i) data[i] = 0;
    for (std::size_t at = 0; at < data.size(); at += 16) {
        std::uint8_t ours[8], theirs[8];
        cipher::cipher_block(&data[at], &data[at + 8], ours);
        testing_support::reference_cipher_block(&data[at], &data[at + 8], theirs,
                                                cipher::ROUND_ADDEND, cipher::ROUND_MULTIPLIER);
        ASSERT_EQ(0, std::memcmp(ours, theirs, 8)) << "block at " << at;
    }
}

TEST(CipherBlock, OutputMayBeTheInputOrTheKey) {
    Bytes data = random_bytes(16 * 200, 11);
    for (std::size_t at = 0; at < data.size(); at += 16) {
        Bytes in(&data[at], &data[at + 8]);
        Bytes key(&data[at + 8], &data[at + 16]);
        Bytes separate(8);
        cipher::cipher_block(in.data(), key.data(), separate.data());

        // A cipher_block that wrote output before it had read all of its input would differ from
        // the result with a separate output here.
        Bytes in_place = in;
        cipher::cipher_block(in_place.data(), key.data(), in_place.data());
        EXPECT_EQ(in_place, separate);

        Bytes key_place = key;
        Bytes in_copy = in;
        cipher::cipher_block(in_copy.data(), key_place.data(), key_place.data());
        EXPECT_EQ(key_place, separate);
        EXPECT_EQ(in_copy, in) << "the operand that is not the output stays";
    }
}

TEST(KeyHash, SplitAddsEqualOneAdd) {
    Bytes pass = random_bytes(256, 3);
    Bytes whole = key_of(pass);
    // Lengths of the first adds; the rest of the 256 bytes follows in one last add. The cuts fall
    // before, on and after an 8-byte boundary. In {3, 5, 8} two short adds fill exactly 8 bytes
    // before a full 8, and {100, 0, 100} puts an empty add in the middle.
    const std::vector<std::vector<std::size_t>> cuts = {
        {0}, {1}, {7}, {8}, {9}, {3, 5, 8}, {1, 1, 1, 1, 1, 1, 1, 1}, {100, 0, 100}, {255}};
    for (const auto& cut : cuts) {
        cipher::KeyHash hash;
        cipher::key_hash_reset(hash);
        std::size_t at = 0;
        for (std::size_t n : cut) {
            cipher::key_hash_add(hash, pass.data() + at, static_cast<std::uint16_t>(n));
            at += n;
        }
        // At least one byte is left here, since the longest cut is 255 of 256.
        cipher::key_hash_add(hash, pass.data() + at, static_cast<std::uint16_t>(pass.size() - at));
        Bytes key(8);
        cipher::key_hash_finish(hash, key.data());
        EXPECT_EQ(key, whole) << "first cut " << cut[0];
    }
}

TEST(KeyHash, ResetForgetsTheHashBefore) {
    Bytes pass = {'s', 'e', 'c', 'r', 'e', 't'};
    Bytes fresh = key_of(pass);
    // A context left half done, with stale bytes pending, then reset.
    cipher::KeyHash hash;
    cipher::key_hash_reset(hash);
    // 13 bytes are one full 8 and 5 over, so reset has to clear both what was mixed in and what is
    // still pending.
    Bytes junk = random_bytes(13, 5);
    cipher::key_hash_add(hash, junk.data(), 13);
    cipher::key_hash_reset(hash);
    cipher::key_hash_add(hash, pass.data(), static_cast<std::uint16_t>(pass.size()));
    Bytes key(8);
    cipher::key_hash_finish(hash, key.data());
    EXPECT_EQ(key, fresh);
}

TEST(KeyHash, TrailingFillBytesGiveAnotherKey) {
    Bytes pass = {'a', 'b', 'c'};
    Bytes padded = pass;
    // If the hash only filled up a short pass and left its length out, these two would give the
    // same key.
    padded.push_back(cipher::HASH_FILL);
    EXPECT_NE(key_of(pass), key_of(padded));
    EXPECT_NE(key_of({}), key_of({0}));
}

TEST(Stream, AnyCutIntoPiecesEqualsOnePass) {
    Bytes key = key_of({'k', 'e', 'y', '1', '2', '3'});
    Bytes plain = random_bytes(3 * filecrypt::PIECE_SIZE + 5, 9);
    Bytes encrypted = encrypt_whole(key, plain);
    std::mt19937 generator(42);
    for (int trial = 0; trial < 50; ++trial) {
        Bytes enc = plain;
        Bytes dec = encrypted;
        // Each direction needs its own state, as both streams advance side by side through the
        // same cuts.
        cipher::StreamState e, d;
        cipher::stream_start(e, key.data());
        cipher::stream_start(d, key.data());
        std::size_t at = 0;
        while (at < plain.size()) {
            // Gives 0 to 39 bytes, so many cuts fall inside an 8-byte block and some pieces are
            // empty; the state must carry its place within the block across calls. An empty piece
            // leaves at unchanged and the loop simply draws again. Odd trials replace this with up
            // to 19999 bytes.
            std::size_t n = std::min<std::size_t>(generator() % 40, plain.size() - at);
            if (trial % 2) n = std::min<std::size_t>(generator() % 20000, plain.size() - at);
            cipher::encrypt_piece(e, enc.data() + at, n);
            cipher::decrypt_piece(d, dec.data() + at, n);
            at += n;
        }
        ASSERT_EQ(enc, encrypted) << "trial " << trial;
        ASSERT_EQ(dec, plain) << "trial " << trial;
    }
}

TEST(Stream, RoundTripAcrossLengths) {
    Bytes key = key_of({'r', 'o', 'u', 'n', 'd', 's'});
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 16383u, 16384u, 16385u, 50001u}) {
        Bytes plain = random_bytes(n, static_cast<unsigned>(n));
        Bytes encrypted = encrypt_whole(key, plain);
        EXPECT_EQ(encrypted.size(), n);
        // Shorter data is left out: no bytes always equal no bytes, and a single byte could
        // encrypt to itself by chance.
        if (n >= 8) {
            EXPECT_NE(encrypted, plain) << n;
        }
        EXPECT_EQ(decrypt_whole(key, encrypted), plain) << n;
    }
}

TEST(Stream, UpToOneBlockBothDirectionsAgree) {
    Bytes key = key_of({'s', 'h', 'o', 'r', 't', '!'});
    // The directions can agree only while the bytes mixed into the data depend on the key alone.
    // After 8 bytes, ciphertext feeds into the next block, and treating plain text as ciphertext
    // would feed in something else, so the loop stops at 8.
    for (std::size_t n = 0; n <= 8; ++n) {
        Bytes data = random_bytes(n, 100 + static_cast<unsigned>(n));
        EXPECT_EQ(encrypt_whole(key, data), decrypt_whole(key, data)) << n;
    }
}

TEST(Stream, CommonPrefixGivesCommonPrefix) {
    Bytes key = key_of({'p', 'r', 'e', 'f', 'i', 'x'});
    Bytes a = random_bytes(1000, 1);
    Bytes b = a;
    // 613 is 76 * 8 + 5, so the change lies inside a block: the 5 bytes before it in the same
    // block must stay equal too, not just the whole blocks before. Nothing is claimed about the
    // bytes after it.
    b[613] ^= 0x40;
    Bytes ea = encrypt_whole(key, a);
    Bytes eb = encrypt_whole(key, b);
    EXPECT_TRUE(std::equal(ea.begin(), ea.begin() + 613, eb.begin()));
    EXPECT_NE(ea[613], eb[613]);
}

// One flipped ciphertext bit flips the same plain bit and garbles the
// block after it; everything later decrypts correctly.
TEST(Stream, FlippedBitGarblesOnlyTheNextBlock) {
    Bytes key = key_of({'f', 'l', 'i', 'p', 'p', 'e', 'd'});
    Bytes plain = random_bytes(203, 77);
    Bytes encrypted = encrypt_whole(key, plain);
    // 203 bytes are 25 full blocks and a tail of 3. Flips at 192 and 199 garble just that tail,
    // and one at 202, inside the tail, has no block after it.
    for (std::size_t at : {0u, 13u, 95u, 192u, 199u, 202u}) {
        Bytes damaged = encrypted;
        damaged[at] ^= 0x08;
        Bytes decrypted = decrypt_whole(key, damaged);
        // Start of the block after the flipped one: for 13 it is (1 + 1) * 8 = 16, so bytes 16 to
        // 23 may be garbled. For 192 it is 200, and the end is cut from 208 to 203.
        std::size_t next_block = (at / 8 + 1) * 8;
        std::size_t garbled_end = std::min(next_block + 8, plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            if (i == at) {
                EXPECT_EQ(decrypted[i], plain[i] ^ 0x08) << at;
            } else if (i < next_block || i >= garbled_end) {
                EXPECT_EQ(decrypted[i], plain[i]) << "flip " << at << " byte " << i;
            }
        }
        // For the flip at 202 next_block is 208, past the end, so there is no range to compare.
        if (next_block < plain.size()) {
            // Asks only that the block differs somewhere, since a single garbled byte may match
            // the plain one by chance.
            EXPECT_FALSE(std::equal(decrypted.begin() + static_cast<long>(next_block),
                                    decrypted.begin() + static_cast<long>(garbled_end),
                                    plain.begin() + static_cast<long>(next_block)))
                << at;
        }
    }
}

// A wrong key is not reported as an error at this level; it shows only as different bytes of the
// same length.
TEST(Stream, WrongKeyGivesOtherBytes) {
    Bytes plain = random_bytes(100, 4);
    Bytes encrypted = encrypt_whole(key_of({'r', 'i', 'g', 'h', 't', '1'}), plain);
    Bytes decrypted = decrypt_whole(key_of({'w', 'r', 'o', 'n', 'g', '1'}), encrypted);
    EXPECT_EQ(decrypted.size(), plain.size());
    EXPECT_NE(decrypted, plain);
}

}  // namespace
