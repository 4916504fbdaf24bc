// Every path of cipher_blocks gives exactly the bytes of cipher_block, and
// decryption gives the same bytes whichever path makes its keystream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cipher/block_many.hpp"
#include "cipher/cipher_block.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using cipher::BlockPath;

// Random blocks, a good share of whose words have their low or top five
// bits all zero, so rotations by 0 turn up in every lane position.
Bytes blocks_with_zero_rotations(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count * 8);
    for (std::size_t w = 0; w < count * 2; ++w) {
        std::uint32_t word = static_cast<std::uint32_t>(generator());
        switch (generator() % 4) {
            case 0: word &= ~31u; break;
            case 1: word &= 0x07ffffffu; break;
            default: break;
        }
        for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return bytes;
}

Bytes one_at_a_time(const Bytes& in, const std::uint8_t key[8]) {
    Bytes out(in.size());
    for (std::size_t at = 0; at < in.size(); at += 8) cipher::cipher_block(&in[at], key, &out[at]);
    return out;
}

// Puts the path back to the default after each test.
class BlockPaths : public ::testing::TestWithParam<BlockPath> {
protected:
    void SetUp() override {
        if (!cipher::set_block_path(GetParam())) GTEST_SKIP() << "this processor lacks the path";
    }
    void TearDown() override { cipher::set_block_path(BlockPath::best); }
};

TEST_P(BlockPaths, EqualsCipherBlockAcrossCounts) {
    // Every length up to two of the widest group (four vectors of 16
    // blocks) and past it, so that every tail of every path is met, and
    // around one piece (PIECE_SIZE / 8).
    const std::size_t piece_blocks = filecrypt::PIECE_SIZE / 8;
    std::vector<std::size_t> counts;
    for (std::size_t count = 0; count <= 2 * 64 + 1; ++count) counts.push_back(count);
    for (std::size_t count : {piece_blocks - 1, piece_blocks, piece_blocks + 1}) {
        counts.push_back(count);
    }
    for (std::size_t count : counts) {
        SCOPED_TRACE(count);
        Bytes key = blocks_with_zero_rotations(1, static_cast<unsigned>(count) + 1000);
        Bytes in = blocks_with_zero_rotations(count, static_cast<unsigned>(count));
        Bytes expected = one_at_a_time(in, key.data());

        Bytes out(in.size(), 0xee);
        cipher::cipher_blocks(in.data(), count, key.data(), out.data());
        EXPECT_EQ(out, expected);

        Bytes in_place = in;
        cipher::cipher_blocks(in_place.data(), count, key.data(), in_place.data());
        EXPECT_EQ(in_place, expected);
    }
}

TEST_P(BlockPaths, LeavesTheBytesAroundAlone) {
    Bytes key = blocks_with_zero_rotations(1, 5);
    Bytes in = blocks_with_zero_rotations(13, 6);
    Bytes out(in.size() + 16, 0xa5);
    cipher::cipher_blocks(in.data(), 13, key.data(), out.data() + 8);
    Bytes expected = one_at_a_time(in, key.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 8));
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], 0xa5);
        EXPECT_EQ(out[out.size() - 1 - i], 0xa5);
    }
}

TEST_P(BlockPaths, DecryptionEqualsTheSinglePath) {
    Bytes key = blocks_with_zero_rotations(1, 77);
    Bytes cipher_text = blocks_with_zero_rotations(3 * filecrypt::PIECE_SIZE / 8 + 1, 78);
    cipher_text.resize(cipher_text.size() - 3);  // a tail shorter than a block
    // Cut the way the file loop does, and at odd places.
    for (std::size_t cut : {filecrypt::PIECE_SIZE, std::size_t{1000}, std::size_t{13}}) {
        SCOPED_TRACE(cut);
        Bytes fast = cipher_text;
        cipher::StreamState state;
        cipher::stream_start(state, key.data());
        for (std::size_t at = 0; at < fast.size(); at += cut) {
            cipher::decrypt_piece(state, fast.data() + at, std::min(cut, fast.size() - at));
        }

        ASSERT_TRUE(cipher::set_block_path(BlockPath::single));
        Bytes slow = cipher_text;
        cipher::stream_start(state, key.data());
        cipher::decrypt_piece(state, slow.data(), slow.size());
        ASSERT_TRUE(cipher::set_block_path(GetParam()));

        EXPECT_EQ(fast, slow);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockPaths,
                         ::testing::Values(BlockPath::best, BlockPath::avx512, BlockPath::avx2,
                                           BlockPath::interleaved, BlockPath::single),
                         [](const auto& param) {
                             switch (param.param) {
                                 case BlockPath::best: return "best";
                                 case BlockPath::avx512: return "avx512";
                                 case BlockPath::avx2: return "avx2";
                                 case BlockPath::interleaved: return "interleaved";
                                 default: return "single";
                             }
                         });

TEST(BlockPath, BestIsTheWidestThisProcessorRuns) {
    const bool avx512 = cipher::set_block_path(BlockPath::avx512);
    const bool avx2 = cipher::set_block_path(BlockPath::avx2);
    EXPECT_TRUE(!avx512 || avx2) << "every processor with AVX-512F has AVX2";
    ASSERT_TRUE(cipher::set_block_path(BlockPath::best));
    BlockPath chosen = cipher::block_path();
    EXPECT_EQ(chosen, avx512 ? BlockPath::avx512 : avx2 ? BlockPath::avx2 : BlockPath::interleaved);
    // The WebAssembly SIMD path exists only in the module built for it;
    // refused, it leaves the path as it was.
    EXPECT_FALSE(cipher::set_block_path(BlockPath::simd128));
    EXPECT_EQ(cipher::block_path(), chosen);
    EXPECT_TRUE(cipher::set_block_path(BlockPath::single));
    EXPECT_EQ(cipher::block_path(), BlockPath::single);
    cipher::set_block_path(BlockPath::best);
}

}  // namespace
