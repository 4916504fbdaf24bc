# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler in its
# posix-threads flavour (package g++-mingw-w64-x86-64-posix), which gives
# std::thread. Everything is linked statically, so quelm.exe needs no DLL
# beside it. The programs run here under wine.
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-toolchain.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The 64-bit Windows stack is kept aligned to 16 bytes only, and g++ may
# spill 32-byte AVX2 values to it with aligned moves; the assembler turns
# every aligned vector move into an unaligned one, which costs nothing on
# processors with AVX2.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets CMake's own test runs and gtest discovery start the programs.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
