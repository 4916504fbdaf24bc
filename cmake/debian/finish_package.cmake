# Run by CPack on the staged files, before it builds the package: makes the
# Debian package what Debian's own tools would make it. The manual pages and
# the changelog compressed with gzip -9n (no name, no time stamp, so the
# same input gives the same bytes), the copyright file, and the binaries
# without the sections that strip leaves (.comment, .note), as dh_strip does.
# Other generators keep the files as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(quelm_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endfunction()

file(GLOB_RECURSE pages "${root}/${CPACK_QUELM_MANDIR}/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    quelm_gzip("${page}")
  endif()
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_QUELM_COPYRIGHT}" "${CPACK_QUELM_CHANGELOG}" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A version without a Debian revision makes this a native package, whose
# changelog Debian names changelog.gz.
quelm_gzip("${doc}/changelog")
# Large documents are kept compressed, as Debian's own packages keep them.
if(EXISTS "${doc}/THIRD-PARTY-NOTICES.txt")
  quelm_gzip("${doc}/THIRD-PARTY-NOTICES.txt")
endif()

foreach(program IN LISTS CPACK_QUELM_PROGRAMS)
  execute_process(COMMAND "${CPACK_QUELM_STRIP}" --remove-section=.comment --remove-section=.note
                          "${root}/${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${program} failed: ${status}")
  endif()
endforeach()

file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
