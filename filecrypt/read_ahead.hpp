// The pieces of the input in file order, each read and transformed, for
// the loop that writes them out. By default one piece at a time, exactly
// as a plain read-transform loop would do it. Asked to read ahead, worker
// threads take batches of pieces ahead of the loop, each a whole step:
// read, transform, and, for a source that writes, write; the pieces,
// their lengths and their bytes stay exactly the same, so nothing the
// user can see changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cipher/stream.hpp"
#include "filecrypt/piece.hpp"
#include "platform/files.hpp"

namespace filecrypt {

using cipher::StreamState;

// What a read gave: `length` bytes in the buffer, fewer than asked only at
// the end of the input or where reading failed; of a failed read, those
// read before the failure.
struct ReadBytes {
    std::size_t length;
    bool failed;
};

// Reads up to `length` bytes into `buffer`, in order.
using ReadPiece = ReadBytes (*)(void* context, std::uint8_t* buffer, std::size_t length);

// The same at byte `offset` of the input, leaving any position of the
// input alone, so several threads may read at once; for inputs that can
// be read at an offset (regular files).
using ReadAt = ReadBytes (*)(void* context, std::uint8_t* buffer, std::size_t length,
                             std::uint64_t offset);

// Writes `length` bytes at byte `offset` of the output, leaving any
// position of it alone, so several threads may write at once, each its own
// part; for outputs that are regular files. As platform::write_all_at.
using WriteAt = platform::WriteResult (*)(void* context, const std::uint8_t* data,
                                          std::size_t length, std::uint64_t offset);

struct Piece {
    std::uint8_t* data;   // valid until the next call of next()
    std::int64_t length;  // PIECE_SIZE for all but the last; -1: reading failed
};

// Pieces that lie side by side in memory, in file order: `count` of
// them, `length` bytes in all, every one but the last whole. A failed
// piece (-1) comes alone. Of a source that writes (read_ahead()), they
// come written already, with how that went.
struct Pieces {
    std::uint8_t* data;   // valid until the next call of next() or next_pieces()
    std::int64_t length;
    std::size_t count;
    bool written = false;
    platform::WriteResult wrote{true, 0, 0};  // when written
};

// Reading ahead moves batches of pieces, so that the threads hand over
// work once per 256 KiB rather than for every piece: each hand-off may
// wake a thread, and under load smaller batches cost more wall and
// processor time. A stream's batch too is taken in one
// read: a pipe then hands over all it holds at once, rather than a piece
// at a time under the lock its writer waits for.
inline constexpr std::size_t BATCH_PIECES = 16;

// The most worker threads read_ahead() starts.
inline constexpr unsigned MAX_WORKERS = 8;

// The stream states the decrypting threads work in, one each (the workers
// and the thread that takes the pieces): key and keystream, so the caller
// keeps them where it keeps its own state (locked memory) and wipes them
// when the source is gone.
struct WorkerStates {
    StreamState state[MAX_WORKERS + 1];
};

// Locks in memory the stack pages just below the caller's frame, where
// the calls it goes on to make keep what they spill: a compiler may spill
// the key's words there, and does without optimization. Every thread that
// runs the cipher calls it before it starts; best effort, as
// platform::lock_in_memory.
void lock_stack_below_here();

class PieceSource {
public:
    // `buffer`: PIECE_SIZE bytes, used while reading one piece at a time.
    // `stream` is where stream_start left it; encryption carries it on.
    // `read_at` may be null: the input can only be read in order.
    PieceSource(Direction direction, StreamState& stream, std::uint8_t* buffer,
                ReadPiece read, ReadAt read_at, void* read_context);
    ~PieceSource();
    PieceSource(const PieceSource&) = delete;
    PieceSource& operator=(const PieceSource&) = delete;

    // From now on read ahead on up to `workers` threads. Each takes the
    // next batch and reads it: at its offset where the input can be read
    // so, else in turn, in order. A decrypting worker decrypts its batch
    // from the ciphertext block before it, in a state of its own; the one
    // chain of an encryption goes on in `stream`, on one worker at a time
    // while the others read. `size`, of an input read at offsets: its size when opened, so
    // that no more workers start and no more memory is taken than its
    // batches can use (one that grows meanwhile is still read to its end).
    // Call before the first next().
    // With `write_at`, each decrypting worker also writes its batch at its
    // place in the output, so that the system's copy into the output, the
    // larger part of a decryption, is shared too; of an input read at
    // offsets, the thread that takes the pieces, rather than wait for the
    // next batch, takes and writes free batches itself meanwhile. The
    // pieces then come out of next_pieces() (the only way to take them)
    // written, in file order as ever; after a failed write no batch more
    // is taken. (Otherwise the caller writes.) Past the end of an input
    // that grew meanwhile, a batch may have been written: the caller cuts
    // the output to its count.
    // False, with nothing read and nothing started, when memory or a
    // thread is refused; the source then goes on one piece at a time.
    bool read_ahead(unsigned workers, WorkerStates& states, std::uint64_t size,
                    WriteAt write_at = nullptr, void* write_context = nullptr);

    // The next piece, read and transformed. A piece shorter than
    // PIECE_SIZE, or a failed one, is the last; after it come only empty
    // pieces.
    Piece next();

    // The pieces next() would give next, as many as the source holds side
    // by side (up to a batch's, reading ahead; else one), so that the
    // loop writes them at once: fewer and larger writes, each of which
    // costs a call into the system.
    Pieces next_pieces();

private:
    struct ReadAhead;  // the worker threads and their buffers

    Direction direction_;
    StreamState& stream_;
    std::uint8_t* buffer_;
    ReadPiece read_;
    ReadAt read_at_;
    void* read_context_;
    bool begun_ = false;
    bool ended_ = false;
    std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace filecrypt
