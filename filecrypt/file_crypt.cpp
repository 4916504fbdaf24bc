#include "filecrypt/file_crypt.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/wipe.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/progress_line.hpp"
#include "filecrypt/read_ahead.hpp"
#include "filecrypt/standard_stream.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace filecrypt {
namespace {

using base::secure_wipe;
using base::Status;
using cipher::StreamState;

// Reading ahead pays once a file takes longer than starting the worker
// threads does. Small files, and every input on a single processor, go
// one piece at a time. A stream (a pipe, a device, standard input) has no
// size to go by: it is read ahead, so that a long one runs at full speed.
constexpr std::uint64_t READ_AHEAD_MIN_SIZE = 1 << 20;
// The input as the pieces are read from it, on whichever threads read.
// A regular file that ends before the size it had when it was opened has
// been cut short meanwhile: that is a failed read, not the end. Standard
// input is a stream whatever lies behind it: a redirected file may be
// read from part way, so its size tells nothing.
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

// For regular files only, on several threads at once.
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

// The reason for a failure: the system's text, or `without_reason` when
// the system gave none.
const char* reason(int code, const char* without_reason) {
    return code != 0 ? platform::error_text(code) : without_reason;
}

void say_cannot_create(const char* out_name, bool name_taken, int code) {
    platform::out_failure("Can't open", out_name,
                          name_taken ? "Output file cannot already exist." : platform::error_text(code));
}

// How many worker threads transform ahead of the loop; 0: none at all.
// Encryption is one chain: one worker runs it while this thread writes.
// Decrypting workers of a regular file read for themselves, so every
// usable processor decrypts, and the writing thread mostly waits in the
// system. A build made to run on one thread (QUELM_ONE_THREAD) never
// starts any.
unsigned workers_for(Direction direction, const Input& input) {
#ifdef QUELM_ONE_THREAD
    (void)direction;
    (void)input;
    return 0;
#else
    if (input.regular && input.size_at_open < READ_AHEAD_MIN_SIZE) return 0;
    unsigned processors = platform::usable_processors();
    if (processors < 2) return 0;
    if (direction == Direction::encrypt) return 1;
    if (!input.regular) processors -= 1;  // one more thread reads
    return processors < MAX_WORKERS ? processors : MAX_WORKERS;
#endif
}

constexpr char SHORT_WRITE[] = "The system stored fewer bytes than asked and gave no reason.";
constexpr char SHRANK[] = "The file became shorter while it was read.";

// Where the bytes go: a new file that takes its name only when whole, or
// standard output, which has no name to withhold: what was sent stays sent.
struct Output {
    bool standard = false;
    platform::FileHandle stream;
    platform::OutputFile file;

    platform::FileHandle& handle() { return standard ? stream : file.file(); }
    // After a failure part way: a file keeps what was written, under its name.
    void keep_what_was_written() {
        if (!standard) file.publish();
    }
};

// The piece buffer holds plain text: wiped when it goes. Taken from the C
// library, which answers a refusal with a null pointer and nothing else.
struct PieceBuffer {
    PieceBuffer() = default;
    PieceBuffer(const PieceBuffer&) = delete;
    PieceBuffer& operator=(const PieceBuffer&) = delete;
    ~PieceBuffer() {
        if (bytes) secure_wipe(bytes, PIECE_SIZE);
        std::free(bytes);
    }
    std::uint8_t* bytes = static_cast<std::uint8_t*>(std::malloc(PIECE_SIZE));
};

// Key material, wiped as one record on every exit, whatever fields it
// comes to hold. It is locked in memory, and the decrypting workers work
// in its states, so that no copy of the key or of the keystream lies in
// memory that may be written to swap.
struct Secrets {
    StreamState stream;
    WorkerStates workers;
};

Status run_stream(Direction direction, const char* in_name, const char* out_name,
                  const std::uint8_t key[8], bool verbose) {
    ProgressLine progress(direction, verbose, platform::out_is_terminal());
    progress.heading(in_name, out_name);
    PieceBuffer buffer;
    if (!buffer.bytes) {
        platform::out_line("Out of memory.");
        return Status::out_of_memory;
    }
    std::uint8_t* piece = buffer.bytes;

    Secrets secrets{};
    base::WipeOnExit<Secrets> wipe_secrets(secrets);
    platform::lock_in_memory(&secrets, sizeof secrets);
    // This thread runs the cipher too: one piece at a time, or batches
    // of its own while it would otherwise wait for the workers.
    lock_stack_below_here();

    Input input;
    const bool standard_input = names_standard_stream(in_name);
    bool opened = standard_input ? platform::open_standard_input(input.file)
                                 : platform::open_for_reading(input.file, in_name);
    if (!opened) {
        platform::out_failure("Can't open", in_name, platform::error_text(platform::last_error()));
        return Status::input_failed;
    }
    input.regular = !standard_input && platform::regular_file_size(input.file, input.size_at_open);
    if (input.regular) progress.expect_total(input.size_at_open);

    Output output;
    output.standard = names_standard_stream(out_name);
    if (output.standard) {
        if (!platform::open_standard_output(output.stream)) {
            say_cannot_create(out_name, false, platform::last_error());
            return Status::output_not_created;
        }
        // Appended to its own input (>> in), a run would read what it
        // writes, for ever.
        if (platform::same_regular_file(input.file, output.stream)) {
            platform::out_failure("Can't open", out_name, "Standard output is the input file.");
            return Status::output_not_created;
        }
    } else {
        platform::Created created = output.file.create(out_name);
        if (created != platform::Created::created) {
            say_cannot_create(out_name, created == platform::Created::name_taken,
                              platform::last_error());
            return Status::output_not_created;
        }
    }

    std::uint64_t bytes_done = 0;
    cipher::stream_start(secrets.stream, key);
    PieceSource pieces(direction, secrets.stream, piece, read_from_input,
                       input.regular ? read_input_at : nullptr, &input);
    bool reading_ahead = false;
    if (unsigned workers = workers_for(direction, input)) {
        reading_ahead = pieces.read_ahead(workers, secrets.workers);
    }
    for (;;) {
        Pieces got = pieces.next_pieces();
        if (got.length < 0) {
            // What was written stays under the name; then the report.
            output.keep_what_was_written();
            progress.end_before_error();
            auto [error, shrank] = input.failure();
            platform::out_failure("Error reading", in_name,
                                  shrank ? SHRANK : platform::error_text(error));
            return Status::input_failed;
        }
        std::size_t n = static_cast<std::size_t>(got.length);
        std::size_t stored = n;
        bool wrote = n == 0 || platform::write_all(output.handle(), got.data, n, &stored);
        int code = wrote ? 0 : platform::last_error();
        // The count moves on piece by piece, as a write of each would move
        // it (a terminal shows the first piece's count at once). After a
        // failure it is what is on disk, the part of the piece the system
        // took included.
        std::size_t left = stored;
        for (std::size_t i = 0; i < got.count; ++i) {
            std::size_t length = i + 1 < got.count ? PIECE_SIZE : n - i * PIECE_SIZE;
            if (length == 0) break;  // the empty piece after the last whole one
            std::size_t took = left < length ? left : length;
            bytes_done += took;
            left -= took;
            progress.advance(bytes_done);
            if (took != length) break;
        }
        if (!wrote) {
            output.keep_what_was_written();
            progress.end_before_error();
            platform::out_failure("Error writing to", out_name, reason(code, SHORT_WRITE));
            // The reader thread may wait on a stream whose writer is
            // idle (a reader that went away is no reason for it to
            // write more): the run ends without waiting for it.
            if (reading_ahead && !input.regular) {
                platform::process_exit_now(base::exit_code(Status::output_failed));
            }
            return Status::output_failed;
        }
        if (n != got.count * PIECE_SIZE) break;
    }

    if (output.standard) {
        // A stream has no name to give: done once every byte was handed on.
        bool closed = output.stream.close();
        int close_error = platform::last_error();
        if (closed) {
            progress.finish();
        } else {
            progress.end_before_error();
        }
        input.file.close_quietly();
        Status status = Status::done;
        if (!closed) {
            platform::out_failure("Error closing", out_name, platform::error_text(close_error));
            status = Status::output_failed;
        }
        return status;
    }

    // Success means every byte is on disk under its name: a failed flush
    // fails the run, and the name is given only now, never replacing one
    // that appeared meanwhile.
    platform::OutputFile& named = output.file;
    bool synced = named.sync();
    int sync_error = platform::last_error();
    platform::Published published = named.publish();
    bool failed = published == platform::Published::name_taken ||
                  published == platform::Published::failed || !synced ||
                  published == platform::Published::not_flushed;
    if (failed) {
        progress.end_before_error();
    } else {
        progress.finish();
    }
    if (published == platform::Published::name_taken || published == platform::Published::failed) {
        say_cannot_create(out_name, published == platform::Published::name_taken,
                          platform::last_error());
        return Status::output_not_created;
    }
    Status status = Status::done;
    if (!synced || published == platform::Published::not_flushed) {
        platform::out_failure("Error closing", out_name,
                              platform::error_text(synced ? platform::last_error() : sync_error));
        status = Status::output_failed;
    }
    input.file.close_quietly();
    return status;
}

}  // namespace

Status check_before_asking(Direction direction, const char* in_name, const char* out_name,
                           bool verbose) {
    // The standard streams are open already.
    const bool input_fails =
        !names_standard_stream(in_name) && !platform::can_open_for_reading(in_name);
    int reason = platform::last_error();
    const bool name_taken =
        !input_fails && !names_standard_stream(out_name) && platform::name_is_taken(out_name);
    if (!input_fails && !name_taken) return Status::done;
    ProgressLine(direction, verbose, platform::out_is_terminal()).heading(in_name, out_name);
    if (input_fails) {
        platform::out_failure("Can't open", in_name, platform::error_text(reason));
        return Status::input_failed;
    }
    say_cannot_create(out_name, true, 0);
    return Status::output_not_created;
}

Status encrypt_file(const char* in_name, const char* out_name, const std::uint8_t key[8],
                    bool verbose) {
    return run_stream(Direction::encrypt, in_name, out_name, key, verbose);
}

Status decrypt_file(const char* in_name, const char* out_name, const std::uint8_t key[8],
                    bool verbose) {
    return run_stream(Direction::decrypt, in_name, out_name, key, verbose);
}

}  // namespace filecrypt
