# libFuzzer targets (clang only), in a build folder of their own:
#
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUELM_FUZZ=ON
#   ninja -C build-fuzz fuzz_targets
#   build-fuzz/fuzz/stream_fuzz -max_total_time=20 fuzz/corpus/stream
#
# With the option on, the folder libraries are built with coverage for the
# fuzzer and with AddressSanitizer and UBSan, so whatever links it in that
# folder (the program, the tests) carries the sanitizers too. Without the
# option nothing here takes effect.

if(QUELM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUELM_FUZZ needs clang++ (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()

  set(QUELM_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)
  foreach(library IN LISTS QUELM_LIBRARIES)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link ${QUELM_FUZZ_SANITIZERS})
  endforeach()
  target_link_options(quelm_core INTERFACE ${QUELM_FUZZ_SANITIZERS})

  set(QUELM_FUZZ_TARGETS command_line_fuzz console_entry_fuzz stream_fuzz read_ahead_fuzz
                         key_text_fuzz)
  add_custom_target(fuzz_targets)
  foreach(name IN LISTS QUELM_FUZZ_TARGETS)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    # tests/support for the literal block function the stream is checked on
    # and the input in memory the read-ahead source reads.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${QUELM_FUZZ_SANITIZERS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE quelm_core)
    add_dependencies(fuzz_targets ${name})

    # Replays the committed seeds once: a seed that fails is a fault found
    # before, come back.
    if(QUELM_TESTS)
      string(REPLACE "_fuzz" "" corpus ${name})
      add_test(NAME fuzz_seeds_${corpus}
               COMMAND ${name} -runs=0 ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
    endif()
  endforeach()
endif()
