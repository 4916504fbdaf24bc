// The pieces of the input in file order, each read and transformed, for
// the loop that writes them out. By default one piece at a time, exactly
// as a plain read-transform loop would do it. Asked to read ahead, it
// reads further pieces and transforms them on worker threads while the
// loop is still writing; the pieces, their lengths and their bytes stay
// exactly the same, so nothing the user can see changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cipher/stream.hpp"
#include "filecrypt/piece.hpp"

namespace filecrypt {

using cipher::StreamState;

// Reads up to `length` bytes into `buffer`: the number of bytes read, less
// than `length` only at the end of the input, or -1 when reading failed.
using ReadPiece = std::int64_t (*)(void* context, std::uint8_t* buffer, std::size_t length);

struct Piece {
    std::uint8_t* data;   // valid until the next call of next()
    std::int64_t length;  // PIECE_SIZE for all but the last; -1: reading failed
};

class PieceSource {
public:
    // `buffer`: PIECE_SIZE bytes, used while reading one piece at a time.
    // `stream` is where stream_start left it; encryption carries it on.
    PieceSource(Direction direction, StreamState& stream, std::uint8_t* buffer,
                ReadPiece read, void* read_context);
    ~PieceSource();
    PieceSource(const PieceSource&) = delete;
    PieceSource& operator=(const PieceSource&) = delete;

    // From now on read ahead on worker threads: one reader, and up to
    // `workers` threads that transform (encryption takes one: its
    // blocks are one chain). Call before the first next(). False, with
    // nothing read and nothing started, when memory or a thread is
    // refused; the source then goes on one piece at a time.
    bool read_ahead(unsigned workers);

    // The next piece, read and transformed. A piece shorter than
    // PIECE_SIZE, or a failed one, is the last; after it come only empty
    // pieces.
    Piece next();

private:
    struct ReadAhead;  // the worker threads and their buffers

    Direction direction_;
    StreamState& stream_;
    std::uint8_t* buffer_;
    ReadPiece read_;
    void* read_context_;
    bool begun_ = false;
    bool ended_ = false;
    std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace filecrypt
