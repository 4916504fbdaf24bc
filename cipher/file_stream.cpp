#include "cipher/file_stream.hpp"

#include <memory>
#include <new>

#include "cipher/key_hash.hpp"
#include "cipher/piece_source.hpp"
#include "cipher/stream.hpp"
#include "cipher/wipe.hpp"
#include "front/options.hpp"
#include "platform/console_out.hpp"
#include "platform/file_info.hpp"
#include "platform/files.hpp"
#include "platform/processors.hpp"

namespace cipher {
namespace {

// Reading ahead pays once a file takes longer than starting the helper
// threads does. Small files, pipes and devices, and every file on a
// single processor, go one piece at a time.
constexpr std::uint64_t READ_AHEAD_MIN_SIZE = 1 << 20;
// Decryption beyond this many processors waits for the disk anyway.
constexpr unsigned MAX_DECRYPTING = 4;

// How many helpers transform ahead of the loop; 0: none at all.
unsigned helpers_for(Direction direction, const platform::FileHandle& input) {
    std::uint64_t size = 0;
    if (!platform::regular_file_size(input, size) || size < READ_AHEAD_MIN_SIZE) return 0;
    unsigned processors = platform::usable_processors();
    if (processors < 2) return 0;
    if (direction == Direction::encrypt) return 1;
    return processors - 1 < MAX_DECRYPTING ? processors - 1 : MAX_DECRYPTING;
}

std::int64_t read_from_file(void* file, std::uint8_t* buffer, std::size_t length) {
    return platform::read_full(*static_cast<platform::FileHandle*>(file), buffer, length);
}

// The piece buffer and the stream state hold plain text and key material:
// they are wiped on every way out.
struct Secrets {
    std::unique_ptr<std::uint8_t[]> piece_buffer;
    StreamState stream{};
    std::uint8_t key[8]{};

    ~Secrets() {
        if (piece_buffer) secure_wipe(piece_buffer.get(), PIECE_SIZE);
        stream_wipe(stream);
        secure_wipe(key, sizeof key);
    }
};

int run_stream(Direction direction, const char* in_name, const char* out_name,
               std::uint16_t pass_length, const char* pass_phrase) {
    Secrets secrets;
    secrets.piece_buffer.reset(new (std::nothrow) std::uint8_t[PIECE_SIZE]);
    if (!secrets.piece_buffer) {
        platform::out_line("Out of memory.");
        return 3;
    }
    std::uint8_t* piece = secrets.piece_buffer.get();

    key_hash_reset();
    key_hash_add(reinterpret_cast<const std::uint8_t*>(pass_phrase), pass_length);
    key_hash_finish(secrets.key);
    key_hash_wipe();

    platform::FileHandle input;
    if (!platform::open_for_reading(input, in_name)) {
        platform::out_format("Can't open %s\n", in_name);
        return 13;
    }
    platform::FileHandle output;
    if (!platform::create_exclusive(output, out_name)) {
        platform::out_format("Can't open %s\n", out_name);
        platform::out_line("Output file cannot already exist.");
        return 14;
    }

    const bool verbose = front::options.verbose != 0;
    const char* progress = direction == Direction::encrypt
                               ? "\r%llu bytes encrypted.  "
                               : "\r%llu bytes decrypted.  ";
    std::uint64_t bytes_done = 0;
    stream_start(secrets.stream, secrets.key);
    PieceSource pieces(direction, secrets.stream, piece, read_from_file, &input);
    if (unsigned helpers = helpers_for(direction, input)) pieces.read_ahead(helpers);
    for (;;) {
        Piece got = pieces.next();
        if (got.length < 0) {
            platform::out_format("Error reading %s\n", in_name);
            return 13;
        }
        std::size_t n = static_cast<std::size_t>(got.length);
        if (n != 0) {
            if (!platform::write_all(output, got.data, n)) {
                platform::out_format("Error writing to %s\n", out_name);
                return 15;
            }
            bytes_done += n;
            if (verbose) {
                platform::out_format(progress,
                                     static_cast<unsigned long long>(bytes_done));
            }
        }
        if (n != PIECE_SIZE) break;
    }

    // Success means every byte is on disk: a failed flush or close fails the run.
    int status = 0;
    if (!output.sync_and_close()) {
        platform::out_format("Error closing %s\n", out_name);
        status = 15;
    }
    input.close_quietly();
    if (verbose) platform::out_line("");
    return status;
}

}  // namespace

int encrypt_file(const char* in_name, const char* out_name,
                 std::uint16_t pass_length, const char* pass_phrase) {
    return run_stream(Direction::encrypt, in_name, out_name, pass_length,
                      pass_phrase);
}

int decrypt_file(const char* in_name, const char* out_name,
                 std::uint16_t pass_length, const char* pass_phrase) {
    return run_stream(Direction::decrypt, in_name, out_name, pass_length,
                      pass_phrase);
}

}  // namespace cipher
