// Preloaded into the program by a test: every flush to stable storage
// fails as a failing disk makes it fail, which no real file system here
// does on demand.
#include <cerrno>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}

extern "C" int fdatasync(int) {
    errno = EIO;
    return -1;
}
