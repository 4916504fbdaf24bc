// The start of a decryption to standard output under /V, held back until
// the judge has seen it. Standard output has no name to withhold, so a
// refused run must not have sent a byte: the first JUDGE_SPAN bytes (all
// of a shorter output) wait here, and are sent only once they are judged
// not to look random.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filecrypt {

class JudgedStart {
public:
    JudgedStart() = default;
    JudgedStart(const JudgedStart&) = delete;
    JudgedStart& operator=(const JudgedStart&) = delete;
    ~JudgedStart() { release(); }

    // Takes the room for the span; false when memory is short.
    bool start();

    // Bytes are taken and not yet judged and sent.
    bool holding() const { return bytes_ != nullptr; }

    // While holding: keeps what fits of `data`, and returns how many of
    // its `length` bytes that is (all, until the span is full).
    std::size_t take(const std::uint8_t* data, std::size_t length);

    // The whole span is held: what it holds can be judged.
    bool full() const;

    // The judge's verdict over what is held: whether it looks random.
    bool looks_random() const;

    // What is held, to be sent once judged.
    const std::uint8_t* bytes() const { return bytes_; }
    std::size_t size() const { return held_; }

    // Sent or refused: wiped and let go; nothing is held any more.
    void release();

private:
    std::uint8_t* bytes_ = nullptr;  // plain bytes: wiped when let go
    std::size_t held_ = 0;
};

}  // namespace filecrypt
