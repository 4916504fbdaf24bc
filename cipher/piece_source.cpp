#include "cipher/piece_source.hpp"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "cipher/constants.hpp"
#include "cipher/file_stream.hpp"
#include "cipher/wipe.hpp"
#include "platform/threads.hpp"

namespace cipher {
namespace {

// Reading ahead moves batches of pieces, so that the helpers hand over
// work a few times per 64 KiB rather than for every piece.
constexpr std::size_t BATCH_PIECES = 4;
constexpr std::size_t BATCH_SIZE = BATCH_PIECES * PIECE_SIZE;
constexpr unsigned MAX_TRANSFORMERS = 8;
// One being read, one per transformer, one being written and one spare.
constexpr std::size_t MAX_BATCHES = MAX_TRANSFORMERS + 3;

struct Batch {
    enum class Stage { free, read, transforming, done };
    Stage stage = Stage::free;
    std::uint8_t* data = nullptr;              // BATCH_PIECES pieces in a row
    std::int64_t length[BATCH_PIECES] = {};    // as ReadPiece returned them
    std::size_t count = 0;                     // pieces read into it, 1 or more
    bool last = false;                         // the input ended or failed in it
    std::uint8_t before[8] = {};               // ciphertext block before its first byte
};

}  // namespace

// Batches go round a ring: the reader fills them in file order, the
// transformers take them in that order (a single one for encryption),
// and next() hands their pieces out in that order too. Stages change only
// under `lock`; a batch's bytes belong to whichever stage holds it.
struct PieceSource::Ahead {
    Direction direction;
    StreamState& stream;
    ReadPiece read_piece;
    void* read_context;

    std::unique_ptr<std::uint8_t[]> memory;
    std::size_t batch_count = 0;
    Batch batches[MAX_BATCHES];

    std::mutex lock;
    std::condition_variable reader_may_go;
    std::condition_variable transformers_may_go;
    std::condition_variable batch_done;
    std::uint64_t read_count = 0;   // batches read so far
    std::uint64_t claimed = 0;      // batches taken by a transformer
    std::uint64_t handed = 0;       // batches whose pieces next() has given out
    bool reading_done = false;      // the batch with the end of the input is read
    bool stopping = false;

    // next()'s place: the batch being handed out, and its next piece.
    bool holding = false;
    std::size_t next_piece = 0;

    platform::Thread reader;
    platform::Thread transformers[MAX_TRANSFORMERS];

    Ahead(Direction d, StreamState& s, ReadPiece r, void* c)
        : direction(d), stream(s), read_piece(r), read_context(c) {}

    Batch& batch(std::uint64_t number) { return batches[number % batch_count]; }

    static void reader_body(void* self) { static_cast<Ahead*>(self)->read_batches(); }
    static void transformer_body(void* self) { static_cast<Ahead*>(self)->transform_batches(); }

    void read_batches() {
        std::uint8_t before[8];
        std::memcpy(before, FEEDBACK_START.data(), 8);
        for (std::uint64_t number = 0;; ++number) {
            Batch& b = batch(number);
            {
                std::unique_lock<std::mutex> held(lock);
                reader_may_go.wait(held, [&] { return stopping || b.stage == Batch::Stage::free; });
                if (stopping) return;
            }
            fill(b, before);
            {
                std::lock_guard<std::mutex> held(lock);
                b.stage = Batch::Stage::read;
                read_count = number + 1;
                reading_done = b.last;
            }
            // At the end, every idle transformer must see that nothing more comes.
            if (b.last) {
                transformers_may_go.notify_all();
                return;
            }
            transformers_may_go.notify_one();
        }
    }

    // Reads up to BATCH_PIECES pieces, stopping after a short or failed one.
    // `before` carries the last ciphertext block from batch to batch,
    // copied here before decryption overwrites it.
    void fill(Batch& b, std::uint8_t before[8]) {
        std::memcpy(b.before, before, 8);
        b.count = 0;
        b.last = false;
        while (b.count < BATCH_PIECES) {
            std::uint8_t* piece = b.data + b.count * PIECE_SIZE;
            std::int64_t got = read_piece(read_context, piece, PIECE_SIZE);
            b.length[b.count++] = got;
            if (got != static_cast<std::int64_t>(PIECE_SIZE)) {
                b.last = true;
                return;
            }
        }
        std::memcpy(before, b.data + BATCH_SIZE - 8, 8);
    }

    void transform_batches() {
        for (;;) {
            Batch* b;
            {
                std::unique_lock<std::mutex> held(lock);
                transformers_may_go.wait(held, [&] {
                    return stopping || claimed < read_count || reading_done;
                });
                if (stopping || claimed == read_count) return;
                b = &batch(claimed++);
                b->stage = Batch::Stage::transforming;
            }
            transform(*b);
            {
                std::lock_guard<std::mutex> held(lock);
                b->stage = Batch::Stage::done;
            }
            batch_done.notify_one();
        }
    }

    void transform(Batch& b) {
        if (direction == Direction::encrypt) {
            // The only transformer, taking the batches in order: the chain
            // goes on in the caller's state.
            for (std::size_t i = 0; i < b.count; ++i) {
                if (b.length[i] > 0) {
                    encrypt_piece(stream, b.data + i * PIECE_SIZE, static_cast<std::size_t>(b.length[i]));
                }
            }
            return;
        }
        // Decryption of a batch needs only the block before it, so the
        // batches can be decrypted on several processors at once.
        StreamState own;
        stream_resume(own, stream.key, b.before);
        for (std::size_t i = 0; i < b.count; ++i) {
            if (b.length[i] > 0) {
                decrypt_piece(own, b.data + i * PIECE_SIZE, static_cast<std::size_t>(b.length[i]));
            }
        }
        stream_wipe(own);
    }

    // Gives the next piece, waiting for its batch. Never called after the
    // last piece: PieceSource::next() stops there.
    Piece next() {
        if (holding && next_piece == batch(handed).count) {
            {
                std::lock_guard<std::mutex> held(lock);
                batch(handed).stage = Batch::Stage::free;
                ++handed;
                holding = false;
            }
            reader_may_go.notify_one();
        }
        Batch& b = batch(handed);
        if (!holding) {
            std::unique_lock<std::mutex> held(lock);
            batch_done.wait(held, [&] { return b.stage == Batch::Stage::done; });
            holding = true;
            next_piece = 0;
        }
        std::size_t i = next_piece++;
        return Piece{b.data + i * PIECE_SIZE, b.length[i]};
    }

    void stop_helpers() {
        {
            std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        reader_may_go.notify_all();
        transformers_may_go.notify_all();
        reader.join();
        for (auto& t : transformers) t.join();
    }

    ~Ahead() {
        stop_helpers();
        if (memory) secure_wipe(memory.get(), batch_count * BATCH_SIZE);
    }
};

PieceSource::PieceSource(Direction direction, StreamState& stream, std::uint8_t* buffer,
                         ReadPiece read, void* read_context)
    : direction_(direction), stream_(stream), buffer_(buffer), read_(read),
      read_context_(read_context) {}

PieceSource::~PieceSource() = default;

bool PieceSource::read_ahead(unsigned transformers) {
    // Decryption ahead starts from the beginning of the stream.
    if (ahead_ || begun_ || transformers == 0) return false;
    if (direction_ == Direction::encrypt) transformers = 1;
    if (transformers > MAX_TRANSFORMERS) transformers = MAX_TRANSFORMERS;
    std::unique_ptr<Ahead> ahead(new (std::nothrow) Ahead(direction_, stream_, read_, read_context_));
    if (!ahead) return false;
    ahead->batch_count = transformers + 3;
    ahead->memory.reset(new (std::nothrow) std::uint8_t[ahead->batch_count * BATCH_SIZE]);
    if (!ahead->memory) return false;
    for (std::size_t i = 0; i < ahead->batch_count; ++i) {
        ahead->batches[i].data = ahead->memory.get() + i * BATCH_SIZE;
    }
    // Transformers first: they only wait, so if the reader cannot start,
    // nothing has been read and the plain way is still open.
    unsigned started = 0;
    while (started < transformers &&
           ahead->transformers[started].start(Ahead::transformer_body, ahead.get())) {
        ++started;
    }
    if (started == 0 || !ahead->reader.start(Ahead::reader_body, ahead.get())) return false;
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

}  // namespace cipher
