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
  # g++ 12's instrumentation misleads its flow warnings: uninitialized
  # members inside the standard library's regex and function headers, and
  # huge memset bounds after a vector shrinks, that the same code without
  # sanitizers does not draw. The plain builds keep these warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds)
  endif()
endif()
