// Preloaded into the program by a test: an allocation of exactly one
// piece buffer fails, as it may on a machine out of memory; every other
// allocation is served by the C library as usual.
#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
    if (size == 16384) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
