#include "filecrypt/file_crypt.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/wipe.hpp"
#include "cipher/key_hash.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/progress_line.hpp"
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

// The input as the pieces are read from it, on whichever threads read.
// A regular file that ends before the size it had when it was opened has
// been cut short meanwhile: that is a failed read, not the end.
struct Input {
    platform::FileHandle file;
    bool regular = false;
    std::uint64_t size_at_open = 0;
    std::uint64_t bytes_read = 0;  // reads in order only

    // The failure met first in file order: the one whose piece is handed
    // out, whichever thread met it and whatever failed after it.
    std::mutex failure_lock;
    std::uint64_t failed_at = UINT64_MAX;
    int error = 0;        // the system's reason for a failed read
    bool shrank = false;  // the file ended before its size at open

    void fail(std::uint64_t at, int code, bool cut_short) {
        std::lock_guard<std::mutex> held(failure_lock);
        if (at >= failed_at) return;
        failed_at = at;
        error = code;
        shrank = cut_short;
    }
    // Read once the failed piece has been handed out.
    std::pair<int, bool> failure() {
        std::lock_guard<std::mutex> held(failure_lock);
        return {error, shrank};
    }
};

std::int64_t read_from_input(void* context, std::uint8_t* buffer, std::size_t length) {
    Input& input = *static_cast<Input*>(context);
    std::int64_t got = platform::read_full(input.file, buffer, length);
    if (got < 0) {
        input.fail(input.bytes_read, platform::last_error(), false);
        return -1;
    }
    input.bytes_read += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < length && input.regular &&
        input.bytes_read < input.size_at_open) {
        input.fail(input.bytes_read, 0, true);
        return -1;
    }
    return got;
}

std::int64_t read_input_at(void* context, std::uint8_t* buffer, std::size_t length,
                           std::uint64_t offset) {
    Input& input = *static_cast<Input*>(context);
    std::int64_t got = platform::read_full_at(input.file, buffer, length, offset);
    if (got < 0) {
        input.fail(offset, platform::last_error(), false);
        return -1;
    }
    std::uint64_t end = offset + static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < length && end < input.size_at_open) {
        input.fail(end, 0, true);
        return -1;
    }
    return got;
}

// "FORMAT" with the name as the screen may show it.
void say(const char* format, const char* name) {
    platform::out_format(format, platform::ShownName(name).text());
}

// The reason for a failure, as a line of its own: the system's text, or
// `without_reason` when the system gave none.
void say_why(int code, const char* without_reason) {
    platform::out_line(code != 0 ? platform::error_text(code) : without_reason);
}

void say_cannot_create(const char* out_name, bool name_taken, int code) {
    say("Can't open %s\n", out_name);
    if (name_taken) {
        platform::out_line("Output file cannot already exist.");
    } else {
        say_why(code, platform::error_text(0));
    }
}

// How many worker threads transform ahead of the loop; 0: none at all.
// Encryption is one chain: one worker runs it while this thread writes.
// Decrypting workers read for themselves, so every usable processor can
// decrypt, and the writing thread mostly waits in the system. A build
// made to run on one thread (QUELM_ONE_THREAD) never starts any.
unsigned workers_for(Direction direction, const Input& input) {
#ifdef QUELM_ONE_THREAD
    (void)direction;
    (void)input;
    return 0;
#else
    if (!input.regular || input.size_at_open < READ_AHEAD_MIN_SIZE) return 0;
    unsigned processors = platform::usable_processors();
    if (processors < 2) return 0;
    if (direction == Direction::encrypt) return 1;
    return processors < MAX_WORKERS ? processors : MAX_WORKERS;
#endif
}

constexpr char SHORT_WRITE[] = "The system stored fewer bytes than asked and gave no reason.";
constexpr char SHRANK[] = "The file became shorter while it was read.";

// The piece buffer and the stream states hold plain text and key
// material: they are wiped on every exit. The record is locked in memory,
// and the workers decrypt in its states, so no copy of the key or of the
// keystream lies in memory that may be written to swap.
struct Secrets {
    std::unique_ptr<std::uint8_t[]> piece_buffer;
    StreamState stream{};
    WorkerStates workers{};
    std::uint8_t key[8]{};

    ~Secrets() {
        if (piece_buffer) secure_wipe(piece_buffer.get(), PIECE_SIZE);
        cipher::stream_wipe(stream);
        for (StreamState& state : workers.state) cipher::stream_wipe(state);
        secure_wipe(key, sizeof key);
    }
};

Status run_stream(Direction direction, const char* in_name, const char* out_name,
                  std::uint16_t pass_length, char* pass_phrase, bool verbose) {
    Secrets secrets;
    secrets.piece_buffer.reset(new (std::nothrow) std::uint8_t[PIECE_SIZE]);
    if (!secrets.piece_buffer) {
        platform::out_line("Out of memory.");
        return Status::out_of_memory;
    }
    std::uint8_t* piece = secrets.piece_buffer.get();

    platform::lock_in_memory(&secrets, sizeof secrets);
    cipher::key_hash(pass_phrase, pass_length, secrets.key);
    secure_wipe(pass_phrase, pass_length);  // the key is all the run needs from here on

    Input input;
    if (!platform::open_for_reading(input.file, in_name)) {
        say("Can't open %s\n", in_name);
        say_why(platform::last_error(), platform::error_text(0));
        return Status::input_failed;
    }
    input.regular = platform::regular_file_size(input.file, input.size_at_open);

    platform::OutputFile output;
    platform::Created created = output.create(out_name);
    if (created != platform::Created::created) {
        say_cannot_create(out_name, created == platform::Created::name_taken,
                          platform::last_error());
        return Status::output_not_created;
    }

    ProgressLine progress(direction == Direction::encrypt ? "encrypted" : "decrypted", verbose,
                          platform::out_is_terminal());
    std::uint64_t bytes_done = 0;
    cipher::stream_start(secrets.stream, secrets.key);
    PieceSource pieces(direction, secrets.stream, piece, read_from_input,
                       input.regular ? read_input_at : nullptr, &input);
    if (unsigned workers = workers_for(direction, input)) {
        pieces.read_ahead(workers, secrets.workers);
    }
    for (;;) {
        Piece got = pieces.next();
        if (got.length < 0) {
            // What was written stays under the name; then the report.
            output.publish();
            progress.settle();
            say("Error reading %s\n", in_name);
            auto [error, shrank] = input.failure();
            say_why(shrank ? 0 : error, shrank ? SHRANK : platform::error_text(0));
            return Status::input_failed;
        }
        std::size_t n = static_cast<std::size_t>(got.length);
        if (n != 0) {
            if (!platform::write_all(output.file(), got.data, n)) {
                int code = platform::last_error();
                output.publish();
                progress.settle();
                say("Error writing to %s\n", out_name);
                say_why(code, SHORT_WRITE);
                return Status::output_failed;
            }
            bytes_done += n;
            progress.advance(bytes_done);
        }
        if (n != PIECE_SIZE) break;
    }

    // Success means every byte is on disk under its name: a failed flush
    // fails the run, and the name is given only now, never replacing one
    // that appeared meanwhile.
    bool synced = output.sync();
    int sync_error = platform::last_error();
    platform::Published published = output.publish();
    progress.settle();
    if (published == platform::Published::name_taken || published == platform::Published::failed) {
        say_cannot_create(out_name, published == platform::Published::name_taken,
                          platform::last_error());
        return Status::output_not_created;
    }
    Status status = Status::done;
    if (!synced || published == platform::Published::not_flushed) {
        say("Error closing %s\n", out_name);
        say_why(synced ? platform::last_error() : sync_error, platform::error_text(0));
        status = Status::output_failed;
    }
    input.file.close_quietly();
    if (verbose) platform::out_line("");
    return status;
}

}  // namespace

Status encrypt_file(const char* in_name, const char* out_name, std::uint16_t pass_length,
                    char* pass_phrase, bool verbose) {
    return run_stream(Direction::encrypt, in_name, out_name, pass_length, pass_phrase, verbose);
}

Status decrypt_file(const char* in_name, const char* out_name, std::uint16_t pass_length,
                    char* pass_phrase, bool verbose) {
    return run_stream(Direction::decrypt, in_name, out_name, pass_length, pass_phrase, verbose);
}

}  // namespace filecrypt
