// What the program must make, computed with the cipher core in memory, for
// the end-to-end case driver (tests/cases/run_cases.py):
//   quelm_cipher_tool encrypt PHRASE_FILE <plain >encrypted
//   quelm_cipher_tool decrypt PHRASE_FILE <encrypted >plain
//   quelm_cipher_tool trials SEED   (the self-test's trial and totals lines)
// The pass phrase is the whole content of PHRASE_FILE, raw.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "cipher/cipher_block.hpp"
#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "diag/random.hpp"

namespace {

std::string read_all(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int stream(bool encrypt, const char* phrase_file) {
    std::ifstream phrase_in(phrase_file, std::ios::binary);
    if (!phrase_in) return 2;
    const std::string phrase = read_all(phrase_in);
    std::string data = read_all(std::cin);
    std::uint8_t key[8];
    cipher::key_hash(phrase.data(), static_cast<std::uint16_t>(phrase.size()), key);
    cipher::StreamState state;
    cipher::stream_start(state, key);
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
    if (encrypt) {
        cipher::encrypt_piece(state, bytes, data.size());
    } else {
        cipher::decrypt_piece(state, bytes, data.size());
    }
    std::fwrite(data.data(), 1, data.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The trials a self-test seeded with `seed` writes, worked out step by step
// from the generator and the block function, then the totals.
int trials(std::uint16_t seed) {
    diag::random_seed(seed);
    unsigned long block_sum = 0, key_sum = 0;
    for (int t = 0; t < 10000; ++t) {
        std::uint8_t key[8], block[8];
        for (int i = 0; i < 8; ++i) {
            key[i] = diag::random_byte();
            block[i] = diag::random_byte();
        }
        const int byte = (t % 64) / 8;
        const auto bit = static_cast<std::uint8_t>(0x80 >> (t % 8));
        std::uint8_t base[8], block_flip[8], key_flip[8];
        cipher::cipher_block(block, key, base);
        block[byte] ^= bit;
        cipher::cipher_block(block, key, block_flip);
        key[byte] ^= bit;
        cipher::cipher_block(block, key, key_flip);
        unsigned long block_changes = 0, key_changes = 0;
        for (int i = 0; i < 8; ++i) {
            block_changes += std::popcount(static_cast<unsigned>(base[i] ^ block_flip[i]));
            key_changes += std::popcount(static_cast<unsigned>(block_flip[i] ^ key_flip[i]));
        }
        block_sum += block_changes;
        key_sum += key_changes;
        std::printf("%2lu %2lu\n", block_changes, key_changes);
    }
    std::printf("-- --\n%2lu %2lu\n", block_sum, key_sum);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "encrypt") == 0) return stream(true, argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "decrypt") == 0) return stream(false, argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "trials") == 0) {
        return trials(static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10)));
    }
    std::fprintf(stderr, "usage: quelm_cipher_tool encrypt|decrypt PHRASE_FILE, or trials SEED\n");
    return 2;
}
