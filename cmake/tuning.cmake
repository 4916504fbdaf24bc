# Release build settings. Encryption is one chain of block-function calls,
# so the chain's latency is what counts; measured on g++ 12 and clang++ 14,
# -O2 runs it as fast as -O3 or faster with both, and
# g++ more so. The few loops that must be unrolled say so in the code.
# No -march: the program must run on any x86-64, and the AVX2 path is
# compiled for its one file and chosen at run time.
if(CMAKE_CXX_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
  # CMake's own default; a value given on the command line is kept.
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING
      "Flags used by the CXX compiler during RELEASE builds." FORCE)
endif()

# The protections every optimized build gets, in a module of their own.
include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
