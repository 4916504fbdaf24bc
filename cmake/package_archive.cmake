# Run by CPack after it has made the packages, before cmake/checksums.cmake:
# what CPack's archives still take from the machine that made them goes.
#   .deb  the mode of each of its ar members (debian-binary, control.tar.gz,
#         data.tar.gz) is that of CPack's scratch file, so of the umask:
#         every member becomes 100644, as dpkg-deb writes them.
#   .zip  CPack's entries come in the order the file system lists them, with
#         the builder's user and group and times in local time: the zip is
#         written again (cmake/reproducible_zip.py), sorted, with
#         fixed modes, no owner and the time SOURCE_DATE_EPOCH names.

function(quelm_ar_modes archive)
  file(READ "${archive}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "package_archive.cmake: ${archive} is not an ar archive")
  endif()
  set(mode "100644  ")
  set(mode_file "${archive}.mode")
  file(WRITE "${mode_file}" "${mode}")
  file(SIZE "${archive}" size)
  # Each member: a 60-byte header (name 16, time 12, owner 6, group 6,
  # mode 8, size 10, end 2), its bytes, and one byte more to an even length.
  set(at 8)
  while(at LESS size)
    file(READ "${archive}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "package_archive.cmake: a bad member header at ${at} in ${archive}")
    endif()
    string(SUBSTRING "${header}" 40 8 member_mode)
    if(NOT member_mode STREQUAL mode)
      math(EXPR field "${at} + 40")
      execute_process(COMMAND dd "if=${mode_file}" "of=${archive}" bs=1 seek=${field} count=8
                              conv=notrunc status=none
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "package_archive.cmake: dd could not set a member's mode in ${archive}")
      endif()
    endif()
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
  file(REMOVE "${mode_file}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    quelm_ar_modes("${package}")
  elseif(package MATCHES "\\.zip$")
    if(NOT CPACK_QUELM_PYTHON)
      message(FATAL_ERROR "package_archive.cmake: python3 writes the zip, and the build found none")
    endif()
    execute_process(COMMAND "${CPACK_QUELM_PYTHON}" "${CPACK_QUELM_SOURCE_DIR}/cmake/reproducible_zip.py"
                            "${package}" "$ENV{SOURCE_DATE_EPOCH}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "package_archive.cmake: reproducible_zip.py failed on ${package}")
    endif()
  endif()
endforeach()
