#include "filecrypt/read_ahead.hpp"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/wipe.hpp"
#include "cipher/constants.hpp"
#include "platform/process.hpp"
#include "platform/sync.hpp"

namespace filecrypt {

using cipher::decrypt_piece;
using cipher::encrypt_piece;
using cipher::FEEDBACK_START;
using cipher::stream_resume;

namespace {

// Asks an allocation to give a null pointer when refused. std::nothrow
// does the same, but it is an object of the C++ runtime library, which the
// program has no other need to load.
const std::nothrow_t may_fail{};

constexpr std::size_t BATCH_SIZE = BATCH_PIECES * PIECE_SIZE;
// Batches read in order (a stream) stay at four pieces: the reader fills
// a batch before it hands any of it on, and a stream may come slowly.
constexpr std::size_t STREAM_BATCH_PIECES = 4;
// One being read, one per worker, one being written and one spare.
constexpr std::size_t MAX_BATCHES = MAX_WORKERS + 3;
// Each batch's bytes start on a cache line, with the ciphertext block
// before them just in front: one read at an offset fetches both.
constexpr std::size_t BATCH_FRONT = 64;

struct Batch {
    enum class Stage { free, read, transforming, done };
    Stage stage = Stage::free;
    std::uint8_t* data = nullptr;              // BATCH_PIECES pieces in a row
    std::int64_t length[BATCH_PIECES] = {};    // as ReadPiece returned them
    std::size_t count = 0;                     // pieces read into it, 1 or more
    bool last = false;                         // the input ended or failed in it
    bool used = false;                         // read into once: wiped at the end
    platform::WriteResult wrote{true, 0, 0};   // of a source that writes

    // The ciphertext block before the batch's first byte, kept in the 8
    // bytes just in front of it.
    std::uint8_t* before() const { return data - 8; }
};

// Whatever a thread's calls keep on its stack lies in the pages just below
// where it calls this.
constexpr std::size_t LOCKED_STACK = 64 * 1024;

// A worker's stack: the locked pages and the few calls below them, with
// room to spare for a sanitizer's larger frames. The system's default (8
// MiB on Linux) costs nothing more to map, but every thread of a run then
// reserves it.
constexpr std::size_t WORKER_STACK = 4 * LOCKED_STACK;

// One worker thread, joined when it goes. start() is false, with nothing
// started, when the system refuses a thread; it needs no memory of the
// C++ runtime's, so that memory too short for an exception still ends in
// the fallback to one thread. The body, a lambda that holds a pointer or
// two, is kept here while the thread runs.
struct WorkerThread {
    platform::Thread thread;
    alignas(std::max_align_t) unsigned char body[32];
    void (*run)(void* body) = nullptr;

    template <class Body>
    bool start(Body b) {
        static_assert(sizeof(Body) <= sizeof body && std::is_trivially_copyable_v<Body> &&
                      std::is_trivially_destructible_v<Body>);
        ::new (static_cast<void*>(body)) Body(b);
        run = [](void* at) { (*static_cast<Body*>(at))(); };
        return thread.start([](void* self) {
            auto* worker = static_cast<WorkerThread*>(self);
            worker->run(worker->body);
        }, this, WORKER_STACK);
    }
    void join() { thread.join(); }
    ~WorkerThread() { join(); }
};

}  // namespace

void lock_stack_below_here() {
    // The pages are made first: the system locks only pages a stack has
    // grown to, and a main thread's may not reach that far yet.
    volatile unsigned char reach[LOCKED_STACK];
    reach[0] = 0;
    platform::lock_in_memory(const_cast<const unsigned char*>(reach), LOCKED_STACK);
}

// Batches go round a ring in file order: they are read, transformed, and
// handed out by next() in that order. Where the input can be read at an
// offset, each worker takes the next free batch and reads it itself, so
// the bytes are read, transformed and written from the same cache;
// otherwise a reader thread fills the batches and the workers take them
// from it. Encryption has a single worker, which takes the batches in
// order and carries the chain on in the caller's state; reading at
// offsets, the thread that writes reads them for it. A source that
// writes has whichever thread decrypts a batch write it too, at its
// place in the output; next() then only hands out what was written.
// Stages change only under `lock`; a batch's bytes belong to whichever
// stage holds it.
struct PieceSource::ReadAhead {
    Direction direction;
    StreamState& stream;
    WorkerStates& states;
    ReadPiece read_piece;
    ReadAt read_at;
    void* read_context;
    WriteAt write_at = nullptr;  // set: the threads that decrypt write too
    void* write_context = nullptr;

    std::unique_ptr<std::uint8_t[]> memory;
    std::size_t batch_count = 0;
    std::size_t batch_pieces = 0;  // BATCH_PIECES, or STREAM_BATCH_PIECES
    Batch batches[MAX_BATCHES];

    platform::Lock lock;
    platform::ConditionVariable reader_may_go;   // a batch became free (reader thread)
    platform::ConditionVariable workers_may_go;  // a batch became free or was read
    platform::ConditionVariable batch_done;
    std::uint64_t read_count = 0;   // batches the reader thread has read
    std::uint64_t claimed = 0;      // batches taken by a worker
    std::uint64_t handed = 0;       // batches whose pieces next() has given out
    // No batch more is taken: the batch with the end of the input is
    // read, or writing a batch failed.
    bool reading_done = false;
    bool stopping = false;

    // next()'s place: the batch being handed out, and its next piece.
    bool holding = false;
    std::size_t next_piece = 0;

    WorkerThread reader;
    WorkerThread workers[MAX_WORKERS];

    ReadAhead(Direction d, StreamState& s, WorkerStates& w, ReadPiece r, ReadAt a, void* c)
        : direction(d), stream(s), states(w), read_piece(r), read_at(a), read_context(c) {}

    Batch& batch(std::uint64_t number) { return batches[number % batch_count]; }

    // The reader thread, for inputs read in order only.
    void read_batches() {
        std::uint8_t before[8];
        std::memcpy(before, FEEDBACK_START.data(), 8);
        for (std::uint64_t number = 0;; ++number) {
            Batch& b = batch(number);
            {
                platform::Held held(lock);
                reader_may_go.wait_until(
                    held, [&] { return stopping || b.stage == Batch::Stage::free; });
                if (stopping) return;
            }
            fill_in_order(b, before);
            {
                platform::Held held(lock);
                b.stage = Batch::Stage::read;
                read_count = number + 1;
                reading_done = b.last;
            }
            // At the end, every idle worker must see that nothing more comes.
            if (b.last) {
                workers_may_go.notify_all();
                return;
            }
            workers_may_go.notify_one();
        }
    }

    // Reads up to batch_pieces pieces, stopping after a short or failed one.
    // `before` carries the last ciphertext block from batch to batch,
    // copied here before decryption overwrites it.
    void fill_in_order(Batch& b, std::uint8_t before[8]) {
        b.used = true;
        std::memcpy(b.before(), before, 8);
        b.count = 0;
        b.last = false;
        while (b.count < batch_pieces) {
            std::uint8_t* piece = b.data + b.count * PIECE_SIZE;
            std::int64_t got = read_piece(read_context, piece, PIECE_SIZE);
            b.length[b.count++] = got;
            if (got != static_cast<std::int64_t>(PIECE_SIZE)) {
                b.last = true;
                return;
            }
        }
        std::memcpy(before, b.data + batch_pieces * PIECE_SIZE - 8, 8);
    }

    // Reads batch `number` at its offset; for decryption with the
    // ciphertext block before it in the same read. The pieces are those
    // that reading in order gives: full ones up to the end, then the
    // short one.
    void fill_at(Batch& b, std::uint64_t number) {
        const std::uint64_t offset = number * BATCH_SIZE;
        const bool with_before = direction == Direction::decrypt && number != 0;
        b.used = true;
        b.count = 0;
        b.last = false;
        std::int64_t got;
        if (!with_before) {
            std::memcpy(b.before(), FEEDBACK_START.data(), 8);
            got = read_at(read_context, b.data, BATCH_SIZE, offset);
        } else {
            got = read_at(read_context, b.before(), BATCH_SIZE + 8, offset - 8);
            if (got >= 0) got = got > 8 ? got - 8 : 0;
        }
        if (got >= 0) {
            std::size_t rest = static_cast<std::size_t>(got);
            while (b.count < BATCH_PIECES) {
                std::size_t n = rest < PIECE_SIZE ? rest : PIECE_SIZE;
                b.length[b.count++] = static_cast<std::int64_t>(n);
                rest -= n;
                if (n != PIECE_SIZE) {
                    b.last = true;
                    return;
                }
            }
            return;
        }
        // The read failed somewhere in the batch: read it piece by piece,
        // so that the failure comes in the piece where reading in order
        // meets it, after the pieces before it.
        while (b.count < BATCH_PIECES) {
            std::uint8_t* piece = b.data + b.count * PIECE_SIZE;
            std::uint64_t at = offset + b.count * PIECE_SIZE;
            std::int64_t n;
            if (b.count == 0 && with_before) {
                n = read_at(read_context, piece - 8, PIECE_SIZE + 8, at - 8);
                if (n >= 0) n = n > 8 ? n - 8 : 0;
            } else {
                n = read_at(read_context, piece, PIECE_SIZE, at);
            }
            b.length[b.count++] = n;
            if (n != static_cast<std::int64_t>(PIECE_SIZE)) {
                b.last = true;
                return;
            }
        }
    }

    // A worker that reads its own batches.
    void read_and_work(unsigned index) {
        lock_stack_below_here();
        for (;;) {
            Batch* b;
            std::uint64_t number;
            {
                platform::Held held(lock);
                workers_may_go.wait_until(held, [&] {
                    return stopping || reading_done || batch(claimed).stage == Batch::Stage::free;
                });
                if (stopping || reading_done) return;
                number = claimed++;
                b = &batch(number);
                b->stage = Batch::Stage::transforming;
            }
            fill_at(*b, number);
            transform(*b, index);
            // Taken now: once done, the batch is next()'s.
            bool last = !write_out(*b, number) || b->last;
            {
                platform::Held held(lock);
                b->stage = Batch::Stage::done;
                if (last) reading_done = true;
            }
            if (last) workers_may_go.notify_all();
            batch_done.notify_one();
        }
    }

    // A worker that takes the batches the reader thread has read.
    void work_batches(unsigned index) {
        lock_stack_below_here();
        for (;;) {
            Batch* b;
            {
                platform::Held held(lock);
                workers_may_go.wait_until(held, [&] {
                    return stopping || claimed < read_count || reading_done;
                });
                if (stopping || claimed == read_count) return;
                b = &batch(claimed++);
                b->stage = Batch::Stage::transforming;
            }
            transform(*b, index);
            {
                platform::Held held(lock);
                b->stage = Batch::Stage::done;
            }
            batch_done.notify_one();
        }
    }

    void transform(Batch& b, unsigned index) {
        if (direction == Direction::encrypt) {
            // The only worker, taking the batches in order: the chain
            // goes on in the caller's state.
            for (std::size_t i = 0; i < b.count; ++i) {
                if (b.length[i] > 0) {
                    encrypt_piece(stream, b.data + i * PIECE_SIZE, static_cast<std::size_t>(b.length[i]));
                }
            }
            return;
        }
        // Decryption of a batch needs only the block before it, so the
        // batches can be decrypted on several processors at once, each
        // worker in a state of its own in the caller's keeping.
        StreamState& own = states.state[index];
        stream_resume(own, stream.key, b.before());
        for (std::size_t i = 0; i < b.count; ++i) {
            if (b.length[i] > 0) {
                decrypt_piece(own, b.data + i * PIECE_SIZE, static_cast<std::size_t>(b.length[i]));
            }
        }
    }

    // Of a source that writes: the batch's pieces that next_pieces()
    // hands out at once (all but a failed one), written at their place in
    // the output. False when the write failed.
    bool write_out(Batch& b, std::uint64_t number) {
        if (!write_at) return true;
        std::size_t length = 0;
        for (std::size_t i = 0; i < b.count && b.length[i] > 0; ++i) {
            length += static_cast<std::size_t>(b.length[i]);
        }
        b.wrote = length == 0 ? platform::WriteResult{true, 0, 0}
                              : write_at(write_context, b.data, length, number * BATCH_SIZE);
        return b.wrote.ok;
    }

    // Encryption: this thread, which mostly waits for the chain, reads
    // every free batch in order, so that the chain's thread only encrypts.
    void read_for_the_chain() {
        for (;;) {
            Batch* b;
            std::uint64_t number;
            {
                platform::Held held(lock);
                if (reading_done || batch(read_count).stage != Batch::Stage::free) return;
                number = read_count;
                b = &batch(number);
            }
            fill_at(*b, number);
            {
                platform::Held held(lock);
                b->stage = Batch::Stage::read;
                read_count = number + 1;
                reading_done = b->last;
            }
            workers_may_go.notify_one();
        }
    }

    // Decryption of a batch on the thread that writes, in the caller's own
    // state (locked like the workers'), which only this thread uses while
    // reading ahead.
    void transform_here(Batch& b) {
        stream_resume(stream, stream.key, b.before());
        for (std::size_t i = 0; i < b.count; ++i) {
            if (b.length[i] > 0) {
                decrypt_piece(stream, b.data + i * PIECE_SIZE, static_cast<std::size_t>(b.length[i]));
            }
        }
    }

    // Gives the next piece, waiting for its batch. Never called after the
    // last piece: PieceSource::next() stops there.
    Piece next() {
        if (holding && next_piece == batch(handed).count) {
            {
                platform::Held held(lock);
                batch(handed).stage = Batch::Stage::free;
                ++handed;
                holding = false;
            }
            if (read_at) {
                workers_may_go.notify_one();
            } else {
                reader_may_go.notify_one();
            }
        }
        Batch& b = batch(handed);
        if (!holding) {
            if (read_at && direction == Direction::encrypt) read_for_the_chain();
            platform::Held held(lock);
            // Rather than wait, this thread reads and decrypts the next free
            // batch itself: with few processors the workers alone leave it
            // idle while they decrypt.
            while (read_at && direction == Direction::decrypt && b.stage != Batch::Stage::done &&
                   !stopping && !reading_done && batch(claimed).stage == Batch::Stage::free) {
                std::uint64_t number = claimed++;
                Batch& own = batch(number);
                own.stage = Batch::Stage::transforming;
                held.unlock();
                fill_at(own, number);
                transform_here(own);
                const bool last = !write_out(own, number) || own.last;
                held.lock();
                own.stage = Batch::Stage::done;
                if (last) {
                    reading_done = true;
                    workers_may_go.notify_all();
                }
            }
            batch_done.wait_until(held, [&] { return b.stage == Batch::Stage::done; });
            holding = true;
            next_piece = 0;
        }
        std::size_t i = next_piece++;
        return Piece{b.data + i * PIECE_SIZE, b.length[i]};
    }

    // The next piece and the pieces after it in its batch, up to and with
    // the first that is not whole, and before a failed one (which comes
    // alone, next time): they lie side by side.
    Pieces next_pieces() {
        Piece first = next();
        const Batch& b = batch(handed);
        Pieces run{first.data, first.length, 1, write_at != nullptr, b.wrote};
        if (first.length != static_cast<std::int64_t>(PIECE_SIZE)) return run;
        while (next_piece < b.count && b.length[next_piece] >= 0) {
            std::int64_t n = b.length[next_piece++];
            run.length += n;
            ++run.count;
            if (n != static_cast<std::int64_t>(PIECE_SIZE)) break;
        }
        return run;
    }

    bool lay_out(std::size_t count, std::size_t pieces);
    bool start(unsigned count);

    void stop_threads() {
        {
            platform::Held held(lock);
            stopping = true;
        }
        reader_may_go.notify_all();
        workers_may_go.notify_all();
        reader.join();
        for (auto& t : workers) t.join();
    }

    // Only the batches read into hold anything; the others' pages may
    // never have been touched, and are left so.
    ~ReadAhead() {
        stop_threads();
        for (std::size_t i = 0; i < batch_count; ++i) {
            if (batches[i].used) {
                base::secure_wipe(batches[i].before(), 8 + batch_pieces * PIECE_SIZE);
            }
        }
    }
};

PieceSource::PieceSource(Direction direction, StreamState& stream, std::uint8_t* buffer,
                         ReadPiece read, ReadAt read_at, void* read_context)
    : direction_(direction), stream_(stream), buffer_(buffer), read_(read), read_at_(read_at),
      read_context_(read_context) {}

PieceSource::~PieceSource() = default;

namespace {

// How many workers a run of reading ahead starts, and how many batches
// its ring holds.
struct Sizes {
    unsigned workers;
    std::size_t batches;
};

Sizes sizes_for(Direction direction, bool at_offsets, unsigned workers, std::uint64_t size) {
    if (direction == Direction::encrypt) workers = 1;
    if (workers > MAX_WORKERS) workers = MAX_WORKERS;
    std::size_t batches = workers + 3;
    // The chain's batches, read at offsets by the thread that writes: one
    // being encrypted, one read for it and one being written. Every batch
    // more is memory that must be made first (in a virtual machine here,
    // 130 us for each batch's pages).
    if (at_offsets && direction == Direction::encrypt) batches = 3;
    if (at_offsets) {
        // The batches the input fills, the last short or empty; a worker
        // beyond one for each batch but the writing thread's would find
        // none, and a ring longer than the input would stay unused.
        std::uint64_t filled = size / BATCH_SIZE + 1;
        if (direction == Direction::decrypt && filled - 1 < workers) {
            workers = filled > 1 ? static_cast<unsigned>(filled - 1) : 1;
        }
        if (filled < batches) batches = static_cast<std::size_t>(filled);
    }
    return Sizes{workers, batches};
}

}  // namespace

bool PieceSource::ReadAhead::lay_out(std::size_t count, std::size_t pieces) {
    batch_count = count;
    batch_pieces = pieces;
    const std::size_t stride = BATCH_FRONT + batch_pieces * PIECE_SIZE;
    memory.reset(new (may_fail) std::uint8_t[batch_count * stride + BATCH_FRONT]);
    if (!memory) return false;
    // The first batch's bytes on a cache line, BATCH_FRONT or more into
    // the block; the stride keeps the others there too.
    auto start = reinterpret_cast<std::uintptr_t>(memory.get()) + BATCH_FRONT;
    std::uint8_t* first = memory.get() + (BATCH_FRONT - start % BATCH_FRONT) % BATCH_FRONT + BATCH_FRONT;
    for (std::size_t i = 0; i < batch_count; ++i) batches[i].data = first + i * stride;
    return true;
}

// Workers first: they only wait until the reader has read, or, reading
// for themselves, they are the only threads; if the reader cannot start,
// nothing has been read and the plain way is still open.
bool PieceSource::ReadAhead::start(unsigned count) {
    ReadAhead* a = this;
    if (read_at && direction == Direction::encrypt) {
        // The chain's worker only encrypts; next() reads ahead for it.
        return workers[0].start([a] { a->work_batches(0); });
    }
    unsigned started = 0;
    if (read_at) {
        // Each starts reading at once, so the plain way is open only
        // while none has started; one the system refuses leaves fewer.
        while (started < count &&
               workers[started].start([a, started] { a->read_and_work(started); })) {
            ++started;
        }
        return started != 0;
    }
    while (started < count && workers[started].start([a, started] { a->work_batches(started); })) {
        ++started;
    }
    return started != 0 && reader.start([a] { a->read_batches(); });
}

bool PieceSource::read_ahead(unsigned workers, WorkerStates& states, std::uint64_t size,
                             WriteAt write_at, void* write_context) {
    // Decryption ahead starts from the beginning of the stream.
    if (ahead_ || begun_ || workers == 0) return false;
    const Sizes sizes = sizes_for(direction_, read_at_ != nullptr, workers, size);
    std::unique_ptr<ReadAhead> ahead(
        new (may_fail) ReadAhead(direction_, stream_, states, read_, read_at_, read_context_));
    if (!ahead) return false;
    if (read_at_ && direction_ == Direction::decrypt) {
        ahead->write_at = write_at;
        ahead->write_context = write_context;
    }
    if (!ahead->lay_out(sizes.batches, read_at_ ? BATCH_PIECES : STREAM_BATCH_PIECES) ||
        !ahead->start(sizes.workers)) {
        return false;
    }
    ahead_ = std::move(ahead);
    return true;
}

Piece PieceSource::next() {
    begun_ = true;
    if (ended_) return Piece{buffer_, 0};
    Piece piece{buffer_, 0};
    if (ahead_) {
        piece = ahead_->next();
    } else {
        piece.length = read_(read_context_, buffer_, PIECE_SIZE);
        if (piece.length > 0) {
            std::size_t n = static_cast<std::size_t>(piece.length);
            if (direction_ == Direction::encrypt) {
                encrypt_piece(stream_, buffer_, n);
            } else {
                decrypt_piece(stream_, buffer_, n);
            }
        }
    }
    if (piece.length != static_cast<std::int64_t>(PIECE_SIZE)) ended_ = true;
    return piece;
}

Pieces PieceSource::next_pieces() {
    if (!ahead_ || ended_) {
        Piece piece = next();
        return Pieces{piece.data, piece.length, 1};
    }
    begun_ = true;
    Pieces run = ahead_->next_pieces();
    if (run.length != static_cast<std::int64_t>(run.count * PIECE_SIZE)) ended_ = true;
    return run;
}

}  // namespace filecrypt
