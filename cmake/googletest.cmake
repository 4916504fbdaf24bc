# GoogleTest for the tests. A native build links the machine's own
# (Debian: libgtest-dev; tests/CMakeLists.txt finds it). A cross build
# cannot: it compiles the source that Debian's libgtest-dev ships
# (QUELM_GTEST_SOURCE) with the cross compiler, here, before the project's
# warning options, which are for the project's own code. Its tests run
# under the toolchain's emulator (qemu, wine), even to be listed at build
# time, so without the emulator the tests are left out.
if(QUELM_TESTS AND CMAKE_CROSSCOMPILING)
  set(quelm_emulator_found ON)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 quelm_emulator)
    find_program(QUELM_EMULATOR_PROGRAM ${quelm_emulator})
    mark_as_advanced(QUELM_EMULATOR_PROGRAM)
    if(NOT QUELM_EMULATOR_PROGRAM)
      set(quelm_emulator_found OFF)
    endif()
  endif()
  if(NOT quelm_emulator_found)
    message(STATUS "No ${quelm_emulator} to run the cross build's tests: they are left out")
  elseif(NOT EXISTS ${QUELM_GTEST_SOURCE}/CMakeLists.txt)
    message(STATUS "No GoogleTest source in ${QUELM_GTEST_SOURCE}: the cross build's tests are left out")
  else()
    set(INSTALL_GTEST OFF)
    set(BUILD_GMOCK OFF)
    # MinGW-w64's posix-threads compiler gives GoogleTest its threads too.
    set(gtest_disable_pthreads OFF)
    add_subdirectory(${QUELM_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  unset(quelm_emulator)
  unset(quelm_emulator_found)
endif()
