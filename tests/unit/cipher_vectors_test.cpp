// Known answers for the block function, the key hash and whole encrypted
// streams. They were computed once from the finished code and are kept as
// data: any change of a constant or of a step of the algorithm breaks them,
// and so would any change of the file format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/block_many.hpp"
#include "cipher/cipher_block.hpp"
#include "cipher/constants.hpp"
#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"
#include "support/reference_cipher.hpp"

namespace {

std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < n; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& data) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : data) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hash_key(const std::vector<std::uint8_t>& pass) {
    std::uint8_t key[8];
    cipher::key_hash(pass.data(), static_cast<std::uint16_t>(pass.size()), key);
    return to_hex(key, 8);
}

std::vector<std::uint8_t> alphabet_pass(std::size_t length) {
    std::vector<std::uint8_t> pass(length);
    for (std::size_t i = 0; i < length; ++i) pass[i] = static_cast<std::uint8_t>('a' + i % 26);
    return pass;
}

// A simple counter generator, so the data is the same on every machine.
std::vector<std::uint8_t> pattern(std::size_t length) {
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

struct BlockVector {
    const char* in;
    const char* key;
    const char* out;
};

const BlockVector block_vectors[] = {
    {"0000000000000000", "0000000000000000", "aec54122e973adcb"},
    {"ffffffffffffffff", "ffffffffffffffff", "34ac8040d421e7fd"},
    {"0001020304050607", "1011121314151617", "218fba056f513665"},
    {"8040201008040201", "0000000000000000", "d9c2f2868bde4661"},
    {"0100000000000000", "0000000000000080", "69257a836701cd33"},
    {"a59ed3144982c738", "5a6b7c8d9eafc0d1", "3aad3cb3d7aac7f4"},
};

TEST(CipherBlockVectors, KnownAnswers) {
    for (const auto& v : block_vectors) {
        auto in = from_hex(v.in);
        auto key = from_hex(v.key);
        std::uint8_t out[8];
        cipher::cipher_block(in.data(), key.data(), out);
        EXPECT_EQ(to_hex(out, 8), v.out) << "in " << v.in << " key " << v.key;
    }
}

// The same answers from every path of cipher_blocks that this processor
// runs, in every lane and in every length of run up to two of the widest
// path's groups (4 vectors of 16 blocks) and past, so every tail is met.
TEST(CipherBlockVectors, KnownAnswersOnEveryPath) {
    using cipher::BlockPath;
    for (BlockPath path : {BlockPath::avx512, BlockPath::avx2, BlockPath::interleaved,
                           BlockPath::single}) {
        if (!cipher::set_block_path(path)) continue;
        SCOPED_TRACE(static_cast<int>(path));
        for (const auto& v : block_vectors) {
            auto in = from_hex(v.in);
            auto key = from_hex(v.key);
            for (std::size_t count = 1; count <= 2 * 64 + 1; ++count) {
                std::vector<std::uint8_t> run(8 * count);
                for (std::size_t i = 0; i < count; ++i) std::memcpy(&run[8 * i], in.data(), 8);
                cipher::cipher_blocks(run.data(), count, key.data(), run.data());
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(to_hex(&run[8 * i], 8), v.out)
                        << "in " << v.in << " key " << v.key << ", block " << i << " of " << count;
                }
            }
        }
    }
    cipher::set_block_path(BlockPath::best);
}

TEST(CipherBlockVectors, ConstantsAreFrozen) {
    EXPECT_EQ(cipher::ROUND_ADDEND, 0x9E3779B9u);
    EXPECT_EQ(cipher::ROUND_MULTIPLIER, 0xB7E15163u);
    EXPECT_EQ(to_hex(cipher::HASH_START.data(), 8), "243f6a8885a308d3");
    EXPECT_EQ(cipher::HASH_FILL, 0x6A);
    EXPECT_EQ(to_hex(cipher::FEEDBACK_START.data(), 8), "bb67ae8584caa73b");
}

struct KeyVector {
    std::size_t length;
    const char* key;
};

// Pass phrases "abc...z" repeated to the given length.
const KeyVector key_vectors[] = {
    {0, "650833aa64b90ae9"},   {1, "81b4921f2f81fba4"},   {2, "abfd9a60d47fb28e"},
    {3, "da447a077b7fea7b"},   {4, "f398a683ba5d2325"},   {5, "f4a766de55a4616d"},
    {6, "e8ccf1a05fcb0567"},   {7, "88fc049e30804f1e"},   {8, "b70b2aca2d1c5411"},
    {9, "c38b79dea321f527"},   {10, "474f6b89ec065f60"},  {11, "95165894376ac17b"},
    {12, "678b9fd330c333c0"},  {13, "b148af66ff578817"},  {14, "5ac0962138cfafcb"},
    {15, "3d08711823b5e7d8"},  {16, "d4ea45b15f91643d"},  {17, "8b78c6ecced10ffb"},
    {18, "7e1a2c580f95e7db"},  {19, "408e0674a23aed83"},  {20, "bb61f5dfcd499595"},
    {255, "46e76960f92d029c"}, {256, "c7acb1fc3e5e7880"},
};

TEST(KeyHashVectors, KnownAnswers) {
    for (const auto& v : key_vectors) {
        EXPECT_EQ(hash_key(alphabet_pass(v.length)), v.key) << "length " << v.length;
    }
}

struct StreamVector {
    std::size_t length;
    const char* first_bytes;  // up to 16 encrypted bytes
    std::uint64_t digest;     // FNV-1a of the whole encrypted stream
};

const StreamVector stream_vectors[] = {
    {0, "", 0xcbf29ce484222325ull},
    {1, "cc", 0xaf64814c860304ebull},
    {7, "cce1c6f70fea6c", 0xdb36a550bcd3f4b8ull},
    {8, "cce1c6f70fea6c32", 0x51cf7230dc28867eull},
    {9, "cce1c6f70fea6c3249", 0x2c05400618dc0f75ull},
    {16, "cce1c6f70fea6c3249e593c3ade07654", 0xd8d8ce1bd0bfdfd9ull},
    {16383, "cce1c6f70fea6c3249e593c3ade07654", 0x870adcd527e9c99aull},
    {16384, "cce1c6f70fea6c3249e593c3ade07654", 0x613e7632d240ea28ull},
    {16385, "cce1c6f70fea6c3249e593c3ade07654", 0x7e0d6a5b444e9616ull},
    {40000, "cce1c6f70fea6c3249e593c3ade07654", 0x59eed94ca53490f9ull},
};

TEST(StreamVectors, EncryptedStreamsInPieces) {
    const char phrase[] = "correct horse battery staple";
    std::uint8_t key[8];
    cipher::key_hash(reinterpret_cast<const std::uint8_t*>(phrase), sizeof phrase - 1, key);
    for (const auto& v : stream_vectors) {
        auto data = pattern(v.length);
        cipher::StreamState state;
        cipher::stream_start(state, key);
        for (std::size_t at = 0; at < data.size(); at += filecrypt::PIECE_SIZE) {
            std::size_t n = std::min(filecrypt::PIECE_SIZE, data.size() - at);
            cipher::encrypt_piece(state, data.data() + at, n);
        }
        EXPECT_EQ(to_hex(data.data(), std::min<std::size_t>(16, data.size())), v.first_bytes)
            << "length " << v.length;
        EXPECT_EQ(fnv1a(data), v.digest) << "length " << v.length;
    }
}

// The hash written out the long way: pass phrase, the four length bytes,
// then fill to a whole block, each block compressed into the chain. Checks
// the block count (L + 4) div 8 + 1 and the place of the length bytes.
TEST(KeyHashVectors, MatchesTheHashWrittenOut) {
    for (std::size_t length : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 11u, 12u, 13u, 20u, 250u, 256u}) {
        auto message = alphabet_pass(length);
        for (int i = 0; i < 4; ++i) message.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        do {
            message.push_back(cipher::HASH_FILL);
        } while (message.size() % 8 != 0);
        ASSERT_EQ(message.size() / 8, (length + 4) / 8 + 1);
        std::uint8_t chain[8];
        std::memcpy(chain, cipher::HASH_START.data(), 8);
        for (std::size_t at = 0; at < message.size(); at += 8) {
            testing_support::reference_cipher_block(message.data() + at, chain, chain,
                                                    cipher::ROUND_ADDEND,
                                                    cipher::ROUND_MULTIPLIER);
        }
        EXPECT_EQ(hash_key(alphabet_pass(length)), to_hex(chain, 8)) << "length " << length;
    }
}

}  // namespace
