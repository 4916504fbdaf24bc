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
// One per thread that takes them (the workers, and next() where it helps),
// one being handed out and one spare.
constexpr std::size_t MAX_BATCHES = MAX_WORKERS + 3;
// Each batch's bytes start on a cache line, with the ciphertext block
// before them just in front: one read at an offset fetches both.
constexpr std::size_t BATCH_FRONT = 64;
constexpr std::uint64_t NO_END = UINT64_MAX;

struct Batch {
    enum class Stage { free, taken, read, done };  // read: of an encryption, for the chain
    Stage stage = Stage::free;
    std::uint8_t* data = nullptr;              // its pieces in a row
    std::int64_t length[BATCH_PIECES] = {};    // as next() hands them out
    std::size_t count = 0;                     // pieces read into it, 1 or more
    bool last = false;                         // the input ended or failed in it
    bool used = false;                         // read into once: wiped at the end
    platform::WriteResult wrote{true, 0, 0};   // of a source that writes

    // The ciphertext block before the batch's first byte, kept in the 8
    // bytes just in front of it.
    std::uint8_t* before() const { return data - 8; }

    // Counts the bytes a read gave as the pieces that reading one at a
    // time gives: full ones, then the short one; of a failed read, the
    // whole ones before the failure, then the failed one.
    void take(ReadBytes got) {
        count = 0;
        last = false;
        std::size_t left = got.failed ? got.length / PIECE_SIZE * PIECE_SIZE : got.length;
        while (count < BATCH_PIECES) {
            std::size_t n = left < PIECE_SIZE ? left : PIECE_SIZE;
            length[count++] = static_cast<std::int64_t>(n);
            left -= n;
            if (n != PIECE_SIZE) {
                last = true;
                if (got.failed) length[count - 1] = -1;
                return;
            }
        }
    }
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

// Batches go round a ring in file order; each worker takes the next free
// one and does all of its step (step()), and next() hands them out in
// order. What must go in order does so: a stream is read by turns, and the
// chain of an encryption goes on in one thread at a time. Stages, turns and
// the end change only under `lock`; a batch's bytes belong to whichever
// thread holds its stage.
struct PieceSource::ReadAhead {
    Direction direction;
    StreamState& stream;
    WorkerStates& states;
    ReadPiece read_piece;
    ReadAt read_at;
    void* read_context;
    WriteAt write_at = nullptr;  // set: the workers write their batches too
    void* write_context = nullptr;
    // Of an input read at offsets with write_at: next() takes batches too,
    // in the state after the workers'.
    bool helps = false;
    unsigned helper = 0;

    std::unique_ptr<std::uint8_t[]> memory;
    std::size_t batch_count = 0;
    Batch batches[MAX_BATCHES];

    platform::Lock lock;
    platform::ConditionVariable may_take;   // a batch became free, or the end is known
    platform::ConditionVariable turn_came;  // a stream's read turn passed
    platform::ConditionVariable batch_done;
    std::uint64_t taken = 0;        // batches taken by a worker
    std::uint64_t handed = 0;       // batches whose pieces next() has given out
    std::uint64_t read_turn = 0;    // of a stream: the batch read next
    std::uint64_t chain_turn = 0;   // of an encryption: the batch encrypted next
    bool chain_running = false;     // a thread carries the chain on
    // The last batch to take: the input ended or failed in it, or writing
    // it failed.
    std::uint64_t end = NO_END;
    bool stopping = false;
    // Of a stream: the last ciphertext block read, for the next batch.
    std::uint8_t stream_before[8];

    // next()'s place: the batch being handed out, and its next piece.
    bool holding = false;
    std::size_t next_piece = 0;

    WorkerThread workers[MAX_WORKERS];

    ReadAhead(Direction d, StreamState& s, WorkerStates& w, ReadPiece r, ReadAt a, void* c)
        : direction(d), stream(s), states(w), read_piece(r), read_at(a), read_context(c) {
        std::memcpy(stream_before, FEEDBACK_START.data(), 8);
    }

    Batch& batch(std::uint64_t number) { return batches[number % batch_count]; }
    static std::uint64_t offset_of(std::uint64_t number) { return number * BATCH_SIZE; }

    void end_at(std::uint64_t number) {
        {
            platform::Held held(lock);
            if (number < end) end = number;
        }
        may_take.notify_all();
    }


    // The one step of every thread: takes the next free batch, reads it
    // with the ciphertext block before it, transforms it, writes it for a
    // source that writes, and hands it on. False once there is none more;
    // `helping` (next() while its batch is not done), without waiting:
    // also when none is free or next()'s batch is done.
    bool step(unsigned index, bool helping = false) {
        Batch* b;
        std::uint64_t number;
        {
            platform::Held held(lock);
            auto may_go = [&] {
                return stopping || taken > end || batch(taken).stage == Batch::Stage::free;
            };
            if (!helping) {
                may_take.wait_until(held, may_go);
            } else if (!may_go() || batch(handed).stage == Batch::Stage::done) {
                return false;
            }
            if (stopping || taken > end) return false;
            number = taken++;
            b = &batch(number);
            b->stage = Batch::Stage::taken;
        }
        fill(*b, number);
        if (b->last) end_at(number);
        if (direction == Direction::encrypt) {
            carry_chain(*b);
            return true;
        }
        decrypt(*b, index);
        if (!write_out(*b, number)) end_at(number);
        {
            platform::Held held(lock);
            b->stage = Batch::Stage::done;
        }
        batch_done.notify_one();
        return true;
    }

    void fill(Batch& b, std::uint64_t number) {
        b.used = true;
        if (read_at) {
            fill_at(b, number);
            return;
        }
        // A stream is read in order, and never past its end: a read there
        // might wait for a writer that never comes.
        bool past_end;
        {
            platform::Held held(lock);
            turn_came.wait_until(held, [&] { return stopping || read_turn == number; });
            past_end = stopping || number > end;
        }
        if (past_end) {
            b.take(ReadBytes{0, false});
        } else {
            fill_in_order(b);
        }
        {
            platform::Held held(lock);
            ++read_turn;
        }
        turn_came.notify_all();
    }

    void fill_in_order(Batch& b) {
        std::memcpy(b.before(), stream_before, 8);
        b.take(read_piece(read_context, b.data, BATCH_SIZE));
        if (!b.last) std::memcpy(stream_before, b.data + BATCH_SIZE - 8, 8);
    }

    // Reads batch `number` at its offset, for decryption with the
    // ciphertext block before it in the same read.
    void fill_at(Batch& b, std::uint64_t number) {
        const std::uint64_t offset = offset_of(number);
        if (direction == Direction::encrypt || number == 0) {
            std::memcpy(b.before(), FEEDBACK_START.data(), 8);
            b.take(read_at(read_context, b.data, BATCH_SIZE, offset));
            return;
        }
        ReadBytes got = read_at(read_context, b.before(), BATCH_SIZE + 8, offset - 8);
        got.length = got.length > 8 ? got.length - 8 : 0;
        b.take(got);
    }

    // Encryption is one chain, in the caller's state: whichever thread
    // finds it free carries it on, over every batch read in turn, and
    // hands them on. So it stays on one thread while another reads, rather
    // than pass between threads at every batch, each pass a wait for a
    // thread to wake.
    void carry_chain(Batch& read) {
        {
            platform::Held held(lock);
            read.stage = Batch::Stage::read;
            if (chain_running) return;
            chain_running = true;
        }
        for (;;) {
            Batch* b;
            {
                platform::Held held(lock);
                b = &batch(chain_turn);
                if (stopping || b->stage != Batch::Stage::read) {
                    chain_running = false;
                    return;
                }
            }
            for (std::size_t i = 0; i < b->count; ++i) {
                if (b->length[i] > 0) {
                    encrypt_piece(stream, b->data + i * PIECE_SIZE, static_cast<std::size_t>(b->length[i]));
                }
            }
            {
                platform::Held held(lock);
                b->stage = Batch::Stage::done;
                ++chain_turn;
            }
            batch_done.notify_one();
        }
    }

    // Decryption of a batch needs only the block before it, so the
    // batches can be decrypted on several processors at once, each worker
    // in a state of its own in the caller's keeping.
    void decrypt(Batch& b, unsigned index) {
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
                              : write_at(write_context, b.data, length, offset_of(number));
        return b.wrote.ok;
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
            may_take.notify_one();
        }
        Batch& b = batch(handed);
        if (!holding) {
            while (helps && step(helper, true)) {
            }
            platform::Held held(lock);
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

    bool lay_out(std::size_t count);

    // Only the batches read into hold anything; the others' pages may
    // never have been touched, and are left so.
    ~ReadAhead() {
        {
            platform::Held held(lock);
            stopping = true;
        }
        may_take.notify_all();
        turn_came.notify_all();
        for (auto& t : workers) t.join();
        for (std::size_t i = 0; i < batch_count; ++i) {
            if (batches[i].used) {
                base::secure_wipe(batches[i].before(), 8 + BATCH_SIZE);
            }
        }
    }
};

bool PieceSource::ReadAhead::lay_out(std::size_t count) {
    batch_count = count;
    const std::size_t stride = BATCH_FRONT + BATCH_SIZE;
    memory.reset(new (may_fail) std::uint8_t[batch_count * stride + BATCH_FRONT]);
    if (!memory) return false;
    // The first batch's bytes on a cache line, BATCH_FRONT or more into
    // the block; the stride keeps the others there too.
    auto start = reinterpret_cast<std::uintptr_t>(memory.get()) + BATCH_FRONT;
    std::uint8_t* first = memory.get() + (BATCH_FRONT - start % BATCH_FRONT) % BATCH_FRONT + BATCH_FRONT;
    for (std::size_t i = 0; i < batch_count; ++i) batches[i].data = first + i * stride;
    return true;
}

PieceSource::PieceSource(Direction direction, StreamState& stream, std::uint8_t* buffer,
                         ReadPiece read, ReadAt read_at, void* read_context)
    : direction_(direction), stream_(stream), buffer_(buffer), read_(read), read_at_(read_at),
      read_context_(read_context) {}

PieceSource::~PieceSource() = default;

bool PieceSource::read_ahead(unsigned workers, WorkerStates& states, std::uint64_t size,
                             WriteAt write_at, void* write_context) {
    // Reading ahead starts from the beginning of the stream.
    if (ahead_ || begun_ || workers == 0) return false;
    if (workers > MAX_WORKERS) workers = MAX_WORKERS;
    const bool helps = direction_ == Direction::decrypt && write_at != nullptr && read_at_ != nullptr;
    std::size_t batches = workers + (helps ? 3 : 2);
    if (read_at_) {
        // The batches the input fills, the last short or empty: a worker
        // beyond one for each would find none, and a ring longer than the
        // input would stay unused. (Every batch more is memory whose pages
        // the system must make first.)
        const std::uint64_t filled = size / BATCH_SIZE + 1;
        if (filled < workers) workers = static_cast<unsigned>(filled);
        if (filled < batches) batches = static_cast<std::size_t>(filled);
    }
    std::unique_ptr<ReadAhead> ahead(
        new (may_fail) ReadAhead(direction_, stream_, states, read_, read_at_, read_context_));
    if (!ahead || !ahead->lay_out(batches)) {
        return false;
    }
    if (direction_ == Direction::decrypt) {
        ahead->write_at = write_at;
        ahead->write_context = write_context;
        ahead->helps = helps;
    }
    // Each starts taking batches at once, so the plain way is open only
    // while none has started; one the system refuses leaves fewer.
    ReadAhead* a = ahead.get();
    unsigned started = 0;
    while (started < workers && ahead->workers[started].start([a, started] {
        lock_stack_below_here();
        while (a->step(started)) {
        }
    })) {
        ++started;
    }
    if (started == 0) return false;
    ahead->helper = started;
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
        ReadBytes got = read_(read_context_, buffer_, PIECE_SIZE);
        piece.length = got.failed ? -1 : static_cast<std::int64_t>(got.length);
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
