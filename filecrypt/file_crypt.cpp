#include "filecrypt/file_crypt.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "cipher/stream.hpp"
#include "filecrypt/judged_start.hpp"
#include "filecrypt/progress_line.hpp"
#include "filecrypt/read_ahead.hpp"
#include "filecrypt/standard_stream.hpp"
#include "judge/hint.hpp"
#include "judge/looks_random.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"
#include "platform/sync.hpp"

namespace filecrypt {
namespace {

using namespace base::msg;
using base::secure_wipe;
using base::Status;
using cipher::StreamState;

// Reading ahead pays once a file takes longer to transform than the
// workers and their batches cost to make: most of that is fresh memory,
// which the system must map a page at a time (bench/small_files.sh:
// each size against the one-thread build). Smaller
// files, and every input on a single processor, go one piece at a time on
// this thread. Encryption gains only the reading and writing beside its
// one chain; decryption's batches go by so fast that its ring of them is
// the larger cost. A stream (a pipe, a device, standard input) has no size
// to go by: it is read ahead, so that a long one runs at full speed.
#ifdef QUELM_READ_AHEAD_FROM
constexpr std::uint64_t ENCRYPT_AHEAD_FROM = QUELM_READ_AHEAD_FROM;
constexpr std::uint64_t DECRYPT_AHEAD_FROM = QUELM_READ_AHEAD_FROM;
#else
constexpr std::uint64_t ENCRYPT_AHEAD_FROM = 3 << 20;
constexpr std::uint64_t DECRYPT_AHEAD_FROM = 8 << 20;
#endif

// The reason for a failure: the system's text, or `without_reason` when
// the system gave none.
const char* reason(int code, const char* without_reason) {
    return code != 0 ? platform::error_text(code) : without_reason;
}

// A taken name that leads to a special file is no slip of an existing
// file's name: most likely standard output was meant.
const char* taken_name_reason(const char* out_name) {
    switch (platform::kind_of_name(out_name)) {
        case platform::EntryKind::device:
            return OUTPUT_IS_DEVICE;
        case platform::EntryKind::pipe:
            return OUTPUT_IS_PIPE;
        case platform::EntryKind::socket:
            return OUTPUT_IS_SOCKET;
        default:
            return NAME_TAKEN;
    }
}

void say_cannot_create(const char* out_name, bool name_taken, int code) {
    platform::err_failure(CANT_OPEN, out_name,
                          name_taken ? taken_name_reason(out_name) : platform::error_text(code));
}

// A pipe of the default 64 KiB makes both ends wait on each other every
// few pieces; a larger one lets reader, workers and writer run on.
constexpr std::size_t STREAM_PIPE_SIZE = 1 << 20;

// Opens the named input, or takes standard input; a FIFO only when `now`.
platform::Result open_input_file(RunInput& input, const char* in_name, bool now) {
    if (input.file.is_open()) return platform::Result{};
    if (names_standard_stream(in_name)) {
        input.standard = true;
        platform::Result opened = platform::open_standard_input(input.file);
        if (opened) platform::widen_pipe(input.file, STREAM_PIPE_SIZE);
        return opened;
    }
    if (!now && platform::names_a_pipe(in_name)) return platform::Result{};
    return platform::open_for_reading(input.file, in_name);
}

// The input as the pieces are read from it, on whichever threads read.
// A regular file that ends before the size it had when it was opened, and
// whose size has gone down since, has been cut short meanwhile: that is a
// failed read, not the end. One whose size still says more than it held
// is one the system makes up as it is read (/sys gives 4096 for a few
// bytes): its end is the end. Standard input is a stream whatever lies
// behind it: a redirected file may be read from part way, so its size
// tells nothing.
struct Input {
    platform::FileHandle& file;
    bool regular = false;
    std::uint64_t size_at_open = 0;
    std::uint64_t bytes_read = 0;  // reads in order only

    // The failure met first in file order: the one whose piece is handed
    // out, whichever thread met it and whatever failed after it.
    platform::Lock failure_lock;
    std::uint64_t failed_at = UINT64_MAX;
    int error = 0;        // the system's reason for a failed read
    bool shrank = false;  // the file ended before its size at open

    // A stream's first JUDGE_SPAN bytes of ciphertext, as they were read,
    // for a hint's tries: a stream cannot be read again. Null when no
    // hint may be tried, or for a regular file, read again at offset 0.
    std::uint8_t* start = nullptr;

    Input(RunInput& run_input) : file(run_input.file) {
        regular = !run_input.standard && platform::regular_file_size(file, size_at_open);
    }

    // After a read that ended before the size at open.
    bool cut_short() const {
        std::uint64_t now = 0;
        return !platform::regular_file_size(file, now) || now < size_at_open;
    }

    void fail(std::uint64_t at, int code, bool cut_short) {
        platform::Held held(failure_lock);
        if (at >= failed_at) return;
        failed_at = at;
        error = code;
        shrank = cut_short;
    }
    // Read once the failed piece has been handed out.
    const char* failure() {
        platform::Held held(failure_lock);
        return shrank ? SHRANK : platform::error_text(error);
    }
};

ReadBytes read_from_input(void* context, std::uint8_t* buffer, std::size_t length) {
    Input& input = *static_cast<Input*>(context);
    platform::ReadResult got = platform::read_full(input.file, buffer, length);
    if (got.length < 0) {
        input.fail(input.bytes_read + got.before_failure, got.error, false);
        return ReadBytes{got.before_failure, true};
    }
    const auto n = static_cast<std::size_t>(got.length);
    if (input.start != nullptr && input.bytes_read < judge::JUDGE_SPAN) {
        const std::size_t room = judge::JUDGE_SPAN - static_cast<std::size_t>(input.bytes_read);
        std::memcpy(input.start + input.bytes_read, buffer, n < room ? n : room);
    }
    input.bytes_read += n;
    if (n < length && input.regular && input.bytes_read < input.size_at_open && input.cut_short()) {
        input.fail(input.bytes_read, 0, true);
        return ReadBytes{n, true};
    }
    return ReadBytes{n, false};
}

// For regular files only, on several threads at once.
ReadBytes read_input_at(void* context, std::uint8_t* buffer, std::size_t length,
                        std::uint64_t offset) {
    Input& input = *static_cast<Input*>(context);
    platform::ReadResult got = platform::read_full_at(input.file, buffer, length, offset);
    if (got.length < 0) {
        input.fail(offset + got.before_failure, got.error, false);
        return ReadBytes{got.before_failure, true};
    }
    const auto n = static_cast<std::size_t>(got.length);
    if (n < length && offset + n < input.size_at_open && input.cut_short()) {
        input.fail(offset + n, 0, true);
        return ReadBytes{n, true};
    }
    return ReadBytes{n, false};
}

// How many worker threads take batches ahead of the loop; 0: none at all.
// The system stores one write into a file at a time, holding the file's
// lock for it, and the copy into the file is the larger part of a
// decryption (BENCHMARKS.md, Threads). Where the threads write their own
// batches (the file system takes writes at offsets, `order`), two keep a
// file in memory busy, one writing while the other reads and decrypts; a
// third only waits for the lock, and spins on it part of the time, which
// costs processor time that others could use. A disk's file system holds
// the lock for less of each write, and there a third thread pays, where
// there are processors for it. Of a file, those threads are the workers
// and this one, which takes batches too while it waits (on two processors
// faster than two workers beside it, for less processor time); a stream,
// which this thread could not read without waiting on it, takes two
// workers that read it by turns. Where this thread writes, in order, two
// workers read and decrypt a file (under wine a read costs more, and one
// alone is slower there), and one a stream, as a second would only wait
// for its turn.
// Encryption is one chain: one worker carries it on while the other reads
// the batches ahead of it. A build made to run on one thread
// (QUELM_ONE_THREAD) never starts any.
unsigned workers_for(Direction direction, const Input& input, platform::AnyOrder order) {
#ifdef QUELM_ONE_THREAD
    (void)direction;
    (void)input;
    (void)order;
    return 0;
#else
    const std::uint64_t from =
        direction == Direction::encrypt ? ENCRYPT_AHEAD_FROM : DECRYPT_AHEAD_FROM;
    if (input.regular && input.size_at_open < from) return 0;
    const unsigned processors = platform::usable_processors();
    if (processors < 2) return 0;
    if (direction == Direction::encrypt) return 2;
    if (order == platform::AnyOrder::not_known) return input.regular ? 2 : 1;
    if (!input.regular) return 2;
    return order == platform::AnyOrder::on_disk && processors >= 3 ? 2 : 1;
#endif
}

// Where the bytes go: a new file that takes its name only when whole, or
// standard output, which has no name to withhold: what was sent stays
// sent. A named file not finished is discarded when this goes.
// `hold_start` (/V): standard output gets nothing before the start is
// judged (judged_start.hpp); a new file needs no hold, as it takes its
// name only at the end.
class Output {
public:
    Output(const char* name, bool hold_start)
        : name_(name), standard_(names_standard_stream(name)), hold_start_(hold_start) {}

    // Creates the file, or takes standard output, with its message.
    Status open(const platform::FileHandle& input) {
        if (standard_ && hold_start_ && !held_.start()) {
            platform::err_line(OUT_OF_MEMORY);
            return Status::out_of_memory;
        }
        if (!standard_) {
            platform::Creation created = file_.create(name_);
            if (created.how == platform::Created::created) return Status::done;
            say_cannot_create(name_, created.how == platform::Created::name_taken, created.error);
            return Status::output_not_created;
        }
        if (platform::Result opened = platform::open_standard_output(stream_); !opened) {
            say_cannot_create(name_, false, opened.error);
            return Status::output_not_created;
        }
        platform::widen_pipe(stream_, STREAM_PIPE_SIZE);
        // Appended to its own input (>> in), a run would read what it
        // writes, for ever.
        if (platform::same_regular_file(input, stream_)) {
            platform::err_failure(CANT_OPEN, name_, STDOUT_IS_INPUT);
            return Status::output_not_created;
        }
        return Status::done;
    }

    platform::WriteResult write(const void* data, std::size_t length) {
        if (held_.holding()) return write_held(static_cast<const std::uint8_t*>(data), length);
        return platform::write_all(standard_ ? stream_ : file_.file(), data, length);
    }

    // A write failed because the held start looks random: nothing was sent.
    bool refused() const { return refused_; }

    // A new file may be written at offsets, by several threads at once,
    // where its file system is known to store them so; standard output
    // only in order, as a stream must.
    platform::AnyOrder writes_at_offsets() {
        return standard_ ? platform::AnyOrder::not_known
                         : platform::takes_writes_in_any_order(file_.file());
    }
    platform::WriteResult write_at(const void* data, std::size_t length, std::uint64_t offset) {
        return platform::write_all_at(file_.file(), data, length, offset);
    }

    // What a run that ends at once must not leave.
    void discard() {
        held_.release();
        if (!standard_) file_.discard();
    }

    // Every byte handed on (a stream) or on disk under its name (a file,
    // whose flush must not fail); the name is given only now, never
    // replacing one that appeared meanwhile. A file takes its name only
    // holding the `count` bytes written, no more and no less: a batch
    // written at its offset past the end of an input that grew meanwhile
    // is cut off, and a file system that lost a write fails the run.
    Status finish(ProgressLine& progress, std::uint64_t count) {
        if (standard_) {
            // A start shorter than the span, judged with the whole output.
            if (platform::WriteResult sent = send_held(); !sent.ok) {
                progress.end_before_error();
                platform::err_failure(ERROR_WRITING, name_, reason(sent.error, SHORT_WRITE));
                return Status::output_failed;
            }
            platform::Result closed = stream_.close();
            return ended(progress, closed ? Status::done : Status::output_failed, closed.error);
        }
        if (int error = 0; !holds_exactly(count, error)) {
            file_.discard();
            progress.end_before_error();
            platform::err_failure(ERROR_WRITING, name_, reason(error, SIZE_DIFFERS));
            return Status::output_failed;
        }
        if (platform::Result synced = file_.sync(); !synced) {
            file_.discard();
            return ended(progress, Status::output_failed, synced.error);
        }
        platform::Publication published = file_.publish();
        switch (published.how) {
            case platform::Published::published:
                return ended(progress, Status::done, 0);
            case platform::Published::not_flushed:
                return ended(progress, Status::output_failed, published.error);
            case platform::Published::name_taken:
            case platform::Published::failed:
                break;
        }
        progress.end_before_error();
        say_cannot_create(name_, published.how == platform::Published::name_taken, published.error);
        return Status::output_not_created;
    }

private:
    bool holds_exactly(std::uint64_t count, int& error) {
        std::uint64_t size = 0;
        if (!platform::regular_file_size(file_.file(), size)) return false;
        if (size > count) {
            platform::Result cut = platform::set_file_size(file_.file(), count);
            error = cut.error;
            if (!cut || !platform::regular_file_size(file_.file(), size)) return false;
        }
        return size == count;
    }

    // Taken into the held start; once the span is full it is judged, then
    // sent before the rest of `data`, or refused.
    platform::WriteResult write_held(const std::uint8_t* data, std::size_t length) {
        const std::size_t taken = held_.take(data, length);
        if (!held_.full()) return {true, length, 0};
        if (held_.looks_random()) {
            held_.release();
            refused_ = true;
            return {false, 0, 0};
        }
        if (platform::WriteResult sent = send_held(); !sent.ok) return {false, 0, sent.error};
        platform::WriteResult rest = platform::write_all(stream_, data + taken, length - taken);
        return {rest.ok, taken + rest.stored, rest.error};
    }

    platform::WriteResult send_held() {
        if (!held_.holding()) return {true, 0, 0};
        platform::WriteResult sent = platform::write_all(stream_, held_.bytes(), held_.size());
        held_.release();
        return sent;
    }

    Status ended(ProgressLine& progress, Status status, int error) {
        if (status == Status::done) {
            progress.finish();
        } else {
            progress.end_before_error();
            platform::err_failure(ERROR_CLOSING, name_, platform::error_text(error));
        }
        return status;
    }

    const char* name_;
    bool standard_;
    bool hold_start_;
    bool refused_ = false;
    JudgedStart held_;
    platform::FileHandle stream_;
    platform::OutputFile file_;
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

// Bytes of ciphertext, which need no wiping; null when memory is short.
struct CipherStart {
    CipherStart() = default;
    CipherStart(const CipherStart&) = delete;
    CipherStart& operator=(const CipherStart&) = delete;
    ~CipherStart() { std::free(bytes); }
    std::uint8_t* bytes = nullptr;
};

// Key material, wiped as one record on every exit, whatever fields it
// comes to hold. It is locked in memory, and the decrypting workers work
// in its states, so that no copy of the key or of the keystream lies in
// memory that may be written to swap. The judge holds counts of the
// plain bytes, and their first bytes; a hint's tries get a stream and a
// judge of their own, whatever threads still hold the others.
struct Secrets {
    StreamState stream;
    WorkerStates workers;
    judge::RandomJudge judge;
    StreamState hint_stream;
    judge::RandomJudge hint_judge;
};

// What a decryption whose output looks random says, and what it needs
// for the hint.
struct Judged {
    Input& input;
    Secrets& secrets;
    const SlipHint& hint;
};

// The tries of the likely slips over the input's first `length` bytes
// (those the judgement saw), and the hint when one gives output that is
// clearly not random. Only after such a judgement: none of it costs a
// run whose output does not look random.
void say_hint(const Judged& judged, std::size_t length) {
    const SlipHint& hint = judged.hint;
    if (hint.tries == nullptr || hint.tries->count == 0 || length == 0) return;
    CipherStart again;
    const std::uint8_t* ciphertext = judged.input.start;
    if (ciphertext == nullptr) {
        if (!judged.input.regular) return;
        again.bytes = static_cast<std::uint8_t*>(std::malloc(judge::JUDGE_SPAN));
        if (again.bytes == nullptr) return;
        const platform::ReadResult got =
            platform::read_full_at(judged.input.file, again.bytes, length, 0);
        if (got.length <= 0) return;
        const auto read = static_cast<std::size_t>(got.length);
        if (read < length) length = read;
        ciphertext = again.bytes;
    }
    PieceBuffer scratch;
    if (!scratch.bytes) return;
    const int found = judge::hint_find(*hint.tries, ciphertext, length, scratch.bytes, PIECE_SIZE,
                                       judged.secrets.hint_stream, judged.secrets.hint_judge);
    if (found < 0) return;
    const platform::ShownName name(hint.key_name, platform::Stream::err);
    judge::Line line;
    judge::hint_line(*hint.tries, found, name.text(), line);
    platform::err_line(line.text);
}

// After the count: the warning, its benign cause and the hint, if any.
void say_looks_random(const Judged& judged, std::size_t length) {
    platform::err_line(RANDOM_WARNING);
    platform::err_line(RANDOM_CAUSE);
    say_hint(judged, length);
}

// The run's end when /V refuses the output: after the count, the warning
// and the refusal; nothing is left under the name (nor sent).
Status say_refused(ProgressLine& progress, const Judged& judged, std::size_t length) {
    progress.end_before_error();
    say_looks_random(judged, length);
    platform::err_line(VERIFY_REFUSED);
    return Status::verify_refused;
}

// A failed write, or a start /V refused, said: the refused start is the
// whole span.
Status say_failed_write(const Output& output, ProgressLine& progress, const char* out_name,
                        const platform::WriteResult& wrote, const Judged& judged) {
    if (output.refused()) return say_refused(progress, judged, judge::JUDGE_SPAN);
    progress.end_before_error();
    platform::err_failure(ERROR_WRITING, out_name, reason(wrote.error, SHORT_WRITE));
    return Status::output_failed;
}

// Counts the written pieces piece by piece, as a write of each would
// move it (a terminal shows the first piece's count at once). After a
// failure the count is what is on disk, the part of the piece the system
// took included.
void count_written(ProgressLine& progress, std::uint64_t& bytes_done, const Pieces& got,
                   std::size_t stored) {
    const auto n = static_cast<std::size_t>(got.length);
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
}

struct Names {
    const char* in;
    const char* out;
};

// The read-ahead's threads write a new file's batches at their offsets
// themselves: the system's copy into the file's new pages is the larger
// part of a decryption, and one thread that does all of it is what bounds
// the run where other work shares the processors.
platform::WriteResult write_output_at(void* context, const std::uint8_t* data, std::size_t length,
                                      std::uint64_t offset) {
    return static_cast<Output*>(context)->write_at(data, length, offset);
}

// Reads, transforms and writes every piece; done once the input ended,
// with `bytes_done` the count written. A decryption's plain bytes go to
// the judge as they are written.
Status copy_pieces(Direction direction, Input& input, Output& output, Secrets& secrets,
                   std::uint8_t* buffer, ProgressLine& progress, Names names,
                   std::uint64_t& bytes_done, const SlipHint& hint) {
    PieceSource pieces(direction, secrets.stream, buffer, read_from_input,
                       input.regular ? read_input_at : nullptr, &input);
    bool reading_ahead = false;
    const platform::AnyOrder order =
        direction == Direction::decrypt ? output.writes_at_offsets() : platform::AnyOrder::not_known;
    const bool workers_write = order != platform::AnyOrder::not_known;
    if (unsigned workers = workers_for(direction, input, order)) {
        reading_ahead = pieces.read_ahead(workers, secrets.workers, input.size_at_open,
                                          workers_write ? write_output_at : nullptr, &output);
    }
    for (;;) {
        Pieces got = pieces.next_pieces();
        if (got.length < 0) {
            progress.end_before_error();
            platform::err_failure(ERROR_READING, names.in, input.failure());
            return Status::input_failed;
        }
        const auto n = static_cast<std::size_t>(got.length);
        platform::WriteResult wrote = got.written ? got.wrote
                                      : n == 0    ? platform::WriteResult{true, 0, 0}
                                                  : output.write(got.data, n);
        count_written(progress, bytes_done, got, wrote.stored);
        if (direction == Direction::decrypt) {
            judge::judge_add(secrets.judge, got.data, wrote.stored);
        }
        if (!wrote.ok) {
            const Status failed =
                say_failed_write(output, progress, names.out, wrote, Judged{input, secrets, hint});
            // A worker may wait on a stream whose writer is idle (a
            // reader that went away is no reason for it to write more):
            // the run ends without waiting for it.
            if (reading_ahead && !input.regular) {
                output.discard();
                platform::process_exit_now(base::exit_code(failed));
            }
            return failed;
        }
        if (n != got.count * PIECE_SIZE) return Status::done;
    }
}

Status run_stream(Direction direction, RunInput& run_input, Names names, const std::uint8_t key[8],
                  bool verbose, bool refuse_random, const SlipHint& hint) {
    ProgressLine progress(direction, verbose, platform::out_is_terminal());
    progress.heading(names.in, names.out);
    PieceBuffer buffer;
    if (!buffer.bytes) {
        platform::err_line(OUT_OF_MEMORY);
        return Status::out_of_memory;
    }
    Secrets secrets{};
    base::WipeOnExit<Secrets> wipe_secrets(secrets);
    platform::lock_in_memory(&secrets, sizeof secrets);
    // This thread runs the cipher too, one piece at a time, where no
    // worker does.
    lock_stack_below_here();

    if (platform::Result opened = open_input_file(run_input, names.in, true); !opened) {
        platform::err_failure(CANT_OPEN, names.in, platform::error_text(opened.error));
        return Status::input_failed;
    }
    Input input(run_input);
    if (input.regular) progress.expect_total(input.size_at_open);
    // A stream's start is kept as it is read, for the hint: it cannot be
    // read again. Without the memory there is no hint, and the run goes on.
    CipherStart kept_start;
    if (direction == Direction::decrypt && !input.regular && hint.tries != nullptr &&
        hint.tries->count > 0) {
        kept_start.bytes = static_cast<std::uint8_t*>(std::malloc(judge::JUDGE_SPAN));
        input.start = kept_start.bytes;
    }
    Output output(names.out, refuse_random);
    if (Status opened = output.open(input.file); opened != Status::done) return opened;
    cipher::stream_start(secrets.stream, key);
    judge::judge_start(secrets.judge);
    std::uint64_t bytes_done = 0;
    Status copied = copy_pieces(direction, input, output, secrets, buffer.bytes, progress, names,
                                bytes_done, hint);
    // A failed run leaves nothing under the name: the output goes with it.
    if (copied != Status::done) return copied;
    const bool looks_random =
        direction == Direction::decrypt && judge::judge_looks_random(secrets.judge);
    const Judged judged{input, secrets, hint};
    if (looks_random && refuse_random) return say_refused(progress, judged, secrets.judge.judged);
    Status finished = output.finish(progress, bytes_done);
    // Said after the count line, /S or not; without /V the bytes and the
    // status stay.
    if (finished == Status::done && looks_random) say_looks_random(judged, secrets.judge.judged);
    return finished;
}

}  // namespace

Status check_before_asking(RunInput& input, Direction direction, const char* in_name,
                           const char* out_name, bool verbose) {
    platform::Result opened = open_input_file(input, in_name, false);
    const bool name_taken =
        opened && !names_standard_stream(out_name) && platform::name_is_taken(out_name);
    if (opened && !name_taken) return Status::done;
    ProgressLine(direction, verbose, platform::out_is_terminal()).heading(in_name, out_name);
    if (!opened) {
        platform::err_failure(CANT_OPEN, in_name, platform::error_text(opened.error));
        return Status::input_failed;
    }
    say_cannot_create(out_name, true, 0);
    return Status::output_not_created;
}

Status encrypt_file(RunInput& input, const char* in_name, const char* out_name,
                    const std::uint8_t key[8], bool verbose) {
    return run_stream(Direction::encrypt, input, Names{in_name, out_name}, key, verbose, false, {});
}

Status decrypt_file(RunInput& input, const char* in_name, const char* out_name,
                    const std::uint8_t key[8], bool verbose, bool refuse_random,
                    const SlipHint& hint) {
    return run_stream(Direction::decrypt, input, Names{in_name, out_name}, key, verbose,
                      refuse_random, hint);
}

}  // namespace filecrypt
