// Files large enough to be read ahead and decrypted on several processors,
// through the built program: the same screen output, status and files as
// the plain loop gives, also when a write fails part way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/file_crypt.hpp"
#include "support/expected.hpp"
#include "support/program.hpp"

namespace {

using namespace testing_support;

const std::string PASS = "large file pass phrase";

std::string whole_stream(bool encrypt, std::string data) {
    std::uint8_t key[8];
    cipher::key_hash(reinterpret_cast<const std::uint8_t*>(PASS.data()),
                         static_cast<std::uint16_t>(PASS.size()), key);
    cipher::StreamState state;
    cipher::stream_start(state, key);
    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
    if (encrypt) {
        cipher::encrypt_piece(state, bytes, data.size());
    } else {
        cipher::decrypt_piece(state, bytes, data.size());
    }
    return data;
}

class LargeStream : public ProgramTest {};

TEST_F(LargeStream, BothDirectionsMatchTheStreamInMemory) {
    // On every processor it may use, and on a single one, which reads one
    // piece at a time: the same output either way.
    std::vector<std::string> placements = {""};
    if (file_exists("/usr/bin/taskset")) placements.push_back("taskset -p -c 0 $$ >/dev/null");
    // Pieces ending inside a block, and a length that ends exactly on a
    // piece, so that the last read delivers nothing.
    for (std::size_t n : {std::size_t{3 << 20} + 5, std::size_t{2 << 20}}) {
        std::string plain = pseudo_random_bytes(n, static_cast<unsigned>(n));
        std::string p = "p" + std::to_string(n);
        write_file(dir.file(p), plain);
        for (std::size_t where = 0; where < placements.size(); ++where) {
            SCOPED_TRACE(std::to_string(n) + " bytes; " + placements[where]);
            std::string e = p + "e" + std::to_string(where), d = p + "d" + std::to_string(where);
            RunOptions options;
            options.shell_prefix = placements[where];

            RunResult enc = quelm({"/E", p, e, "/P" + PASS}, options);
            EXPECT_EQ(enc.status, 0);
            EXPECT_EQ(enc.out, run_header("Encrypting", p, e) + progress(n, "encrypted") + "\n");
            std::string encrypted = read_file(dir.file(e));
            EXPECT_TRUE(encrypted == whole_stream(true, plain)) << "encrypted bytes differ";

            RunResult dec = quelm({"/D", e, d, "/P" + PASS}, options);
            EXPECT_EQ(dec.status, 0);
            EXPECT_EQ(dec.out, run_header("Decrypting", e, d) + progress(n, "decrypted") + "\n");
            EXPECT_TRUE(read_file(dir.file(d)) == plain) << "decrypted bytes differ";
        }
    }
}

// The file-size limit stops the writes at a piece boundary half way: the
// output holds exactly the pieces before, and the screen shows their
// progress and then the error, although later pieces were read already.
TEST_F(LargeStream, FailedWriteLeavesThePiecesBefore) {
    const std::size_t n = 3 << 20, limit = 1536 * 1024;
    std::string plain = pseudo_random_bytes(n, 21);
    write_file(dir.file("p"), plain);
    std::string encrypted = whole_stream(true, plain);
    write_file(dir.file("e"), encrypted);

    RunOptions limited;
    limited.shell_prefix = "ulimit -f " + std::to_string(limit / 512);  // 512-byte blocks
    struct Direction {
        const char* flag;
        const char* in;
        const char* out;
        const char* verb;
        const char* doing;
        const std::string& expected;
    };
    for (const Direction& d : {Direction{"/E", "p", "e2", "encrypted", "Encrypting", encrypted},
                               Direction{"/D", "e", "d2", "decrypted", "Decrypting", plain}}) {
        SCOPED_TRACE(d.flag);
        RunResult r = quelm({d.flag, d.in, d.out, "/P" + PASS}, limited);
        EXPECT_EQ(r.status, 15);
        EXPECT_EQ(r.out, run_header(d.doing, d.in, d.out) + count_before_error(limit, d.verb) +
                             "Error writing to " + d.out + "\n" + FILE_TOO_LARGE);
        std::string left = read_file(dir.file(d.out));
        EXPECT_EQ(left.size(), limit);
        EXPECT_TRUE(left == d.expected.substr(0, limit)) << "the pieces left differ";
    }
}

}  // namespace
