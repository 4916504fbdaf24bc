// Preloaded into the program by a test: an allocation of exactly one
// piece buffer fails, as it may on a machine out of memory; every other
// allocation is served by the C library as usual.
#include <cerrno>
#include <cstddef>

#include "filecrypt/file_crypt.hpp"

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
    if (size == filecrypt::PIECE_SIZE) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
