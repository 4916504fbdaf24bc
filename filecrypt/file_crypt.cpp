#include "filecrypt/file_crypt.hpp"

#include <memory>
#include <new>

#include "base/wipe.hpp"
#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/read_ahead.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace filecrypt {
namespace {

using base::secure_wipe;
using base::Status;
using cipher::StreamState;

// Reading ahead pays once a file takes longer than starting the worker
// threads does. Small files, pipes and devices, and every file on a
// single processor, go one piece at a time.
constexpr std::uint64_t READ_AHEAD_MIN_SIZE = 1 << 20;
// Decryption beyond this many processors waits for the disk anyway.
constexpr unsigned MAX_DECRYPTING = 4;

// How many worker threads transform ahead of the loop; 0: none at all.
unsigned workers_for(Direction direction, const platform::FileHandle& input) {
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
// they are wiped on every exit.
struct Secrets {
    std::unique_ptr<std::uint8_t[]> piece_buffer;
    StreamState stream{};
    std::uint8_t key[8]{};

    ~Secrets() {
        if (piece_buffer) secure_wipe(piece_buffer.get(), PIECE_SIZE);
        cipher::stream_wipe(stream);
        secure_wipe(key, sizeof key);
    }
};

Status run_stream(Direction direction, const char* in_name, const char* out_name,
                  std::uint16_t pass_length, const char* pass_phrase, bool verbose) {
    Secrets secrets;
    secrets.piece_buffer.reset(new (std::nothrow) std::uint8_t[PIECE_SIZE]);
    if (!secrets.piece_buffer) {
        platform::out_line("Out of memory.");
        return Status::out_of_memory;
    }
    std::uint8_t* piece = secrets.piece_buffer.get();

    cipher::key_hash(pass_phrase, pass_length, secrets.key);

    platform::FileHandle input;
    if (!platform::open_for_reading(input, in_name)) {
        platform::out_format("Can't open %s\n", in_name);
        return Status::input_failed;
    }
    platform::FileHandle output;
    if (!platform::create_exclusive(output, out_name)) {
        platform::out_format("Can't open %s\n", out_name);
        platform::out_line("Output file cannot already exist.");
        return Status::output_not_created;
    }

    const char* progress = direction == Direction::encrypt
                               ? "\r%llu bytes encrypted.  "
                               : "\r%llu bytes decrypted.  ";
    std::uint64_t bytes_done = 0;
    cipher::stream_start(secrets.stream, secrets.key);
    PieceSource pieces(direction, secrets.stream, piece, read_from_file, &input);
    if (unsigned workers = workers_for(direction, input)) pieces.read_ahead(workers);
    for (;;) {
        Piece got = pieces.next();
        if (got.length < 0) {
            platform::out_format("Error reading %s\n", in_name);
            return Status::input_failed;
        }
        std::size_t n = static_cast<std::size_t>(got.length);
        if (n != 0) {
            if (!platform::write_all(output, got.data, n)) {
                platform::out_format("Error writing to %s\n", out_name);
                return Status::output_failed;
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
    Status status = Status::done;
    if (!output.sync_and_close()) {
        platform::out_format("Error closing %s\n", out_name);
        status = Status::output_failed;
    }
    input.close_quietly();
    if (verbose) platform::out_line("");
    return status;
}

}  // namespace

Status encrypt_file(const char* in_name, const char* out_name, std::uint16_t pass_length,
                    const char* pass_phrase, bool verbose) {
    return run_stream(Direction::encrypt, in_name, out_name, pass_length, pass_phrase, verbose);
}

Status decrypt_file(const char* in_name, const char* out_name, std::uint16_t pass_length,
                    const char* pass_phrase, bool verbose) {
    return run_stream(Direction::decrypt, in_name, out_name, pass_length, pass_phrase, verbose);
}

}  // namespace filecrypt
