# One library per source folder, and a build that allows only the
# dependencies the layout allows. Each folder's headers are reachable
# through an include folder of its own, holding nothing but a link to that
# source folder; a library sees the include folders of what it links and
# no others, so `#include "filecrypt/..."` in cipher/ fails to compile.
#
#   quelm_folder_library(FOLDER SOURCES... [DEPENDS FOLDER...])

set(QUELM_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)

# The program throws nothing: an allocation that memory refuses ends the
# run (front/main.cpp), and no part of the C++ runtime it calls throws.
# Built without exceptions, it needs nothing of the runtime library on
# POSIX systems, which it then does not load at start. The tests keep
# exceptions in their own code.
set(QUELM_PRODUCT_OPTIONS -fno-exceptions)
set_property(GLOBAL PROPERTY QUELM_LIBRARIES "")

function(quelm_folder_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS")
  set(include_dir ${QUELM_INCLUDE_ROOT}/${folder})
  file(MAKE_DIRECTORY ${include_dir})
  if(NOT EXISTS ${include_dir}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${include_dir}/${folder} SYMBOLIC)
  endif()
  set(target quelm_${folder})
  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${include_dir})
    target_compile_options(${target} PRIVATE ${QUELM_PRODUCT_OPTIONS})
    foreach(dep IN LISTS arg_DEPENDS)
      target_link_libraries(${target} PUBLIC quelm_${dep})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QUELM_LIBRARIES ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_dir})
    foreach(dep IN LISTS arg_DEPENDS)
      target_link_libraries(${target} INTERFACE quelm_${dep})
    endforeach()
  endif()
endfunction()
