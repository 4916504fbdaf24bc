# Two builds of one commit make the same program and the same packages,
# whatever folder they run in and whenever (ci/steps/40-reproducible.sh
# and ci/steps/70-windows.sh build each twice and compare the bytes):
#   - what the compiler writes of a file's name (assertions, debug
#     information) names the source folder "." and the build folder
#     "build", whatever they are called here;
#   - a Windows program's header carries no link time;
#   - the packages' times, order, owners and modes are fixed when CPack
#     makes them (cmake/package_time.cmake, cmake/package_archive.cmake).
# Debug builds keep the real names, for the debugger on this machine.

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

check_cxx_compiler_flag(-ffile-prefix-map=/a=b QUELM_CXX_HAS_file_prefix_map)
if(QUELM_CXX_HAS_file_prefix_map)
  # The build folder's map last: g++ takes the last map that matches, and a
  # build folder is often inside the source folder.
  foreach(map "${PROJECT_SOURCE_DIR}=." "${PROJECT_BINARY_DIR}=build")
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${map}>")
  endforeach()
endif()

if(WIN32)
  check_linker_flag(CXX "LINKER:--no-insert-timestamp" QUELM_LINKER_HAS_no_insert_timestamp)
  if(QUELM_LINKER_HAS_no_insert_timestamp)
    add_link_options("LINKER:--no-insert-timestamp")
  endif()
endif()
