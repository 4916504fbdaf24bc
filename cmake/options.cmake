# Every option of the build, with its meaning, in this one place; the
# module named beside an option is the one that acts on it.
#   cmake -S . -B build -G Ninja -DQUELM_WERROR=ON -DQUELM_SANITIZE=thread ...
# Without -DCMAKE_BUILD_TYPE a build is Release. Cross builds take one of
# the toolchain files in cmake/ (-DCMAKE_TOOLCHAIN_FILE=cmake/NAME.cmake):
# s390x-toolchain (big-endian, run under qemu-user), i386-toolchain (32-bit
# x86, run natively), mingw-w64-toolchain (64-bit Windows, run under wine).

option(QUELM_WERROR "Treat compiler warnings as errors (CI builds with it)" OFF)

option(QUELM_TESTS "Build the test suite (tests/CMakeLists.txt), when GoogleTest is found" ON)

set(QUELM_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest source that a cross build compiles for its tests (cmake/googletest.cmake)")

option(QUELM_BENCH "Build the Google Benchmark targets (bench/)" OFF)

option(QUELM_WEB "Build the page that encrypts and decrypts in a browser (web/)" OFF)

# For comparisons of speed: the program as built otherwise, but every file
# one piece at a time on the one thread, whatever the processors.
option(QUELM_ONE_THREAD "Never start worker threads" OFF)

# For measurements of where threads start to pay (bench/small_files.sh):
# the smallest regular file read ahead on threads, in bytes, both ways.
set(QUELM_READ_AHEAD_FROM "" CACHE STRING
    "Smallest regular file read ahead on threads, in bytes; empty: the program's own sizes")

option(QUELM_FUZZ "Build the libFuzzer targets, with ASan and UBSan; clang++ only (cmake/fuzz.cmake)" OFF)

set(QUELM_SANITIZE OFF CACHE STRING
    "Sanitizers for the whole build: OFF, address (or ON: ASan and UBSan), thread (cmake/sanitizers.cmake)")
set_property(CACHE QUELM_SANITIZE PROPERTY STRINGS OFF address thread ON)

option(QUELM_HARDEN "Build optimized configurations with the hardening flags (cmake/hardening.cmake)" ON)

set(QUELM_PACKAGE_MAINTAINER "QUELM authors <quelm@example.org>" CACHE STRING
    "Maintainer field of the Debian package: name <address> (cmake/packaging.cmake)")
