# 32-bit x86 Linux build on an x86-64 Debian machine: the native compiler
# with -m32 and the 32-bit C and C++ libraries (lib32stdc++-12-dev,
# lib32gcc-12-dev, libc6-dev-i386). The programs run natively. Naming the
# system makes this a cross build, so the machine's 64-bit GoogleTest is not
# taken for it (cmake/googletest.cmake).
#   cmake -S . -B build-ci-i386 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i386-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")

# The kernel's x86 headers (asm/...) serve both widths; Debian's
# gcc-multilib links them into /usr/include, but it cannot be installed
# beside the s390x cross compiler. Searched after everything else, so the
# 32-bit C library headers still come first.
if(NOT EXISTS /usr/include/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
  string(APPEND CMAKE_C_FLAGS_INIT " -idirafter /usr/include/x86_64-linux-gnu")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter /usr/include/x86_64-linux-gnu")
endif()
