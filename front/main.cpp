#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/messages.hpp"
#include "base/status.hpp"
#include "front/command_line.hpp"
#include "front/run.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace {

#ifdef __ELF__
// The loader runs this before any constructor of the program or of the
// libraries it uses: while the C++ runtime sets itself up, the process
// already writes no core and shows no one its memory or environment.
void close_early(int, char**, char**) { platform::process_close_early(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const first_code)(int, char**, char**) =
    close_early;
#endif

// Allocation for the whole program, without exceptions. Where memory is
// too short for an allocation it is often too short for the exception
// object as well, and the C++ runtime's reserve for that case is taken at
// start-up from the same memory and may be missing: the runtime would
// then abort. So an allocation that may fail (nothrow) gives a null
// pointer, and one that may not ends the run as every refusal does.
// Sanitizer builds keep their runtime's own, which checks the pairs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELM_OWN_ALLOCATION 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUELM_OWN_ALLOCATION 0
#endif
#endif
#ifndef QUELM_OWN_ALLOCATION
#define QUELM_OWN_ALLOCATION 1
#endif

#if QUELM_OWN_ALLOCATION
[[noreturn]] void out_of_memory() {
    platform::remove_unfinished_file();
    platform::err_line(base::msg::OUT_OF_MEMORY);
    platform::process_exit_now(base::exit_code(base::Status::out_of_memory));
}

void* allocate(std::size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }

// (Windows has no aligned_alloc: there the runtime keeps the over-aligned
// forms, and their deletes with them.)
#ifndef _WIN32
void* allocate(std::size_t size, std::align_val_t alignment) noexcept {
    auto align = static_cast<std::size_t>(alignment);
    if (align < sizeof(void*)) align = sizeof(void*);
    // aligned_alloc wants a size that is a whole number of alignments.
    std::size_t rounded = (size + align - 1) / align * align;
    if (rounded < size) return nullptr;
    return std::aligned_alloc(align, rounded != 0 ? rounded : align);
}
#endif
#endif

}  // namespace

#if QUELM_OWN_ALLOCATION
void* operator new(std::size_t size) {
    if (void* at = allocate(size)) return at;
    out_of_memory();
}
void* operator new[](std::size_t size) {
    if (void* at = allocate(size)) return at;
    out_of_memory();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* at) noexcept { std::free(at); }
void operator delete[](void* at) noexcept { std::free(at); }
void operator delete(void* at, std::size_t) noexcept { std::free(at); }
void operator delete[](void* at, std::size_t) noexcept { std::free(at); }
void operator delete(void* at, const std::nothrow_t&) noexcept { std::free(at); }
void operator delete[](void* at, const std::nothrow_t&) noexcept { std::free(at); }
#ifndef _WIN32
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* at = allocate(size, alignment)) return at;
    out_of_memory();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* at = allocate(size, alignment)) return at;
    out_of_memory();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, alignment);
}
void operator delete(void* at, std::align_val_t) noexcept { std::free(at); }
void operator delete[](void* at, std::align_val_t) noexcept { std::free(at); }
void operator delete(void* at, std::size_t, std::align_val_t) noexcept { std::free(at); }
void operator delete[](void* at, std::size_t, std::align_val_t) noexcept { std::free(at); }
void operator delete(void* at, std::align_val_t, const std::nothrow_t&) noexcept { std::free(at); }
void operator delete[](void* at, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(at);
}
#endif
#endif

int main(int argc, char** argv) {
    platform::process_init();
    platform::CommandWords words = platform::command_words(argc, argv);
    platform::hide_command_words_from(front::first_pass_phrase_word(words.count, words.words));
    front::Options options;
    base::Status status = front::run(options, words.count, words.words);
    platform::process_exit(base::exit_code(status));
}
