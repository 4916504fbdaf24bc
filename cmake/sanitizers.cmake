# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build:
# the program, the library and every test. Any report ends the process, so
# a finding fails the test that met it.
#
#   cmake -S . -B build-asan -G Ninja -DQUELM_SANITIZE=ON

option(QUELM_SANITIZE "Build everything with AddressSanitizer and UBSan" OFF)

if(QUELM_SANITIZE)
  set(QUELM_SANITIZER_FLAGS
      -fsanitize=address,undefined
      -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${QUELM_SANITIZER_FLAGS})
  add_link_options(${QUELM_SANITIZER_FLAGS})
  # g++ 12 with sanitizers warns of uninitialized members inside the
  # standard library's regex and function headers that the same code
  # without sanitizers does not; the finding is the compiler's, not ours.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
