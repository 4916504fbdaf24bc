# Sanitizers for the whole build: the program, the libraries and every
# test. Any report ends the process, so a finding fails the test that met it.
#
#   cmake -S . -B build-asan -G Ninja -DQUELM_SANITIZE=address   # or ON
#   cmake -S . -B build-tsan -G Ninja -DQUELM_SANITIZE=thread
#
# address (ON): AddressSanitizer and UndefinedBehaviorSanitizer.
# thread: ThreadSanitizer, for the read-ahead workers; it cannot be combined
# with AddressSanitizer, so it is a build of its own.

string(TOLOWER "${QUELM_SANITIZE}" quelm_sanitize)
if(quelm_sanitize MATCHES "^(|off|no|false|0)$")
  set(QUELM_SANITIZER_FLAGS)
elseif(quelm_sanitize MATCHES "^(on|yes|true|1|address)$")
  set(QUELM_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(quelm_sanitize STREQUAL "thread")
  set(QUELM_SANITIZER_FLAGS -fsanitize=thread)
else()
  message(FATAL_ERROR "QUELM_SANITIZE is '${QUELM_SANITIZE}': use OFF, address (or ON) or thread")
endif()
unset(quelm_sanitize)

if(QUELM_SANITIZER_FLAGS)
  list(APPEND QUELM_SANITIZER_FLAGS -fno-omit-frame-pointer)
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
