/*
 * Keeps a bounded run of bytes in one heap block: start() allocates it, take() appends until it is
 * full, release() wipes and frees it. A null bytes_ marks that nothing is held.
 */
#include "filecrypt/judged_start.hpp"

#include <cstdlib>
#include <cstring>

#include "base/wipe.hpp"
#include "judge/looks_random.hpp"

namespace filecrypt {

using judge::JUDGE_SPAN;

bool JudgedStart::start() {
    // Without this, a second start would leak the earlier block unwiped and keep its count.
    release();
    // From the C library, which answers a refusal with a null pointer.
    bytes_ = static_cast<std::uint8_t*>(std::malloc(JUDGE_SPAN));
    return bytes_ != nullptr;
}

std::size_t JudgedStart::take(const std::uint8_t* data, std::size_t length) {
    if (bytes_ == nullptr) return 0;
    std::size_t room = JUDGE_SPAN - held_;
    std::size_t taken = length < room ? length : room;
    // Skipped for zero bytes, since memcpy must not get a null `data` even then.
    if (taken > 0) std::memcpy(bytes_ + held_, data, taken);
    held_ += taken;
    return taken;
}

bool JudgedStart::full() const { return bytes_ != nullptr && held_ == JUDGE_SPAN; }

bool JudgedStart::looks_random() const {
    return bytes_ != nullptr && judge::looks_random(bytes_, held_);
}

void JudgedStart::release() {
    // Wipes the whole block, however little was taken, before free() ends access to it.
    if (bytes_ != nullptr) base::secure_wipe(bytes_, JUDGE_SPAN);
    std::free(bytes_);
    bytes_ = nullptr;
    held_ = 0;
}

}  // namespace filecrypt
