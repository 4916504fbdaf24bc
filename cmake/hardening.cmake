# The protections a distribution gives the programs it ships, for every
# optimized build (Debug stays plain for the debugger): buffer-overflow
# checks on the C library's calls (_FORTIFY_SOURCE=2, which needs the
# optimizer), stack protector, stack-clash protection, control-flow
# protection where the compiler has it, a position-independent program,
# and relocations made read-only at start-up (full RELRO, immediate binding).
# ELF systems only: the linker options mean nothing elsewhere.
# tests/scripts/hardening_check.sh checks the built program for them.

set(QUELM_HARDENED_CF_PROTECTION OFF)

if(QUELM_HARDEN AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)

  set(quelm_optimized "$<NOT:$<CONFIG:Debug>>")
  set(quelm_flags)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "QUELM_CXX_HAS${flag}" result)
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
      list(APPEND quelm_flags ${flag})
    endif()
  endforeach()
  if(QUELM_CXX_HAS_fcf_protection)
    set(QUELM_HARDENED_CF_PROTECTION ON)
  endif()
  # The sanitizers check these calls themselves, and a checked wrapper
  # would hide the access from them.
  if(NOT QUELM_SANITIZE AND NOT QUELM_FUZZ)
    # -U first: some compilers define it already, and a second definition
    # is a warning.
    list(APPEND quelm_flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  foreach(flag IN LISTS quelm_flags)
    add_compile_options("$<${quelm_optimized}:${flag}>")
  endforeach()

  # Position-independent code for everything that goes into the program;
  # shared and loadable libraries get their own -fPIC from CMake.
  check_cxx_compiler_flag(-fPIE QUELM_CXX_HAS_fPIE)
  check_linker_flag(CXX -pie QUELM_LINKER_HAS_pie)
  if(QUELM_CXX_HAS_fPIE AND QUELM_LINKER_HAS_pie)
    set(quelm_not_shared "$<NOT:$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>>")
    add_compile_options("$<$<AND:${quelm_optimized},${quelm_not_shared}>:-fPIE>")
    add_link_options("$<$<AND:${quelm_optimized},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-pie>")
  endif()

  # Immediate binding in Debug too: a symbol bound lazily, at its first
  # call, has the loader save the vector registers on the stack, and those
  # may still hold pass-phrase bytes from a copy made long before.
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" QUELM_LINKER_HAS_relro_now)
  if(QUELM_LINKER_HAS_relro_now)
    add_link_options("$<${quelm_optimized}:LINKER:-z,relro>" "LINKER:-z,now")
  endif()
  unset(quelm_flags)
  unset(quelm_optimized)
  unset(quelm_not_shared)
endif()
