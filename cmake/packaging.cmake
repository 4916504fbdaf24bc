# Installation and the packages (their tests: tests/CMakeLists.txt).
#
#   cmake --install build --prefix /usr/local   -> bin/quelm, share/man/man1/quelm.1,
#                                                  share/man/man5/quelm-format.5,
#                                                  share/bash-completion/completions/quelm
#   (cd build && cpack -G DEB)                  -> build/quelm_<version>_<arch>.deb
#
# The package is made as Debian makes its own (cmake/debian/): compressed
# manual page, copyright file and changelog, lintian-clean; and two builds
# of one commit make the same bytes (cmake/reproducible.cmake).

include(GNUInstallDirs)

if(NOT WIN32)
install(TARGETS quelm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUELM_MANUAL_PAGE}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUELM_FORMAT_PAGE}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# Where bash-completion loads it from the first time quelm is completed.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quelm)
endif()

# Windows: quelm.exe with the README and the licence beside it, in one
# folder; (cd build-windows && cpack -G ZIP) -> quelm-<version>-win64.zip
if(WIN32)
  install(TARGETS quelm RUNTIME DESTINATION .)
  # Every text in Windows' line ends: the read-me in Windows' terms, the
  # README of every system and the licence. (configure_file makes each a
  # dependency of the build's configuration, so a change reaches the zip.)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in
                 ${PROJECT_BINARY_DIR}/README.txt.lf @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/README.md.lf COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.lf COPYONLY)
  # The file format's page as plain text, for readers without man: groff
  # without any overstriking, so that it is the same bytes from every build.
  find_program(QUELM_GROFF groff)
  mark_as_advanced(QUELM_GROFF)
  if(NOT QUELM_GROFF)
    message(FATAL_ERROR "The Windows zip's quelm-format.txt is rendered by groff (Debian: groff-base)")
  endif()
  execute_process(COMMAND ${QUELM_GROFF} -t -man -Tascii -P-cbou ${QUELM_FORMAT_PAGE}
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/quelm-format.txt.lf RESULT_VARIABLE rendered)
  if(NOT rendered EQUAL 0)
    message(FATAL_ERROR "groff could not render ${QUELM_FORMAT_PAGE}: ${rendered}")
  endif()
  foreach(text README.txt README.md LICENSE quelm-format.txt)
    file(READ ${PROJECT_BINARY_DIR}/${text}.lf content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${PROJECT_BINARY_DIR}/windows/${text} "${content}")
    install(FILES ${PROJECT_BINARY_DIR}/windows/${text} DESTINATION .)
  endforeach()

  # Properties -> Details (the version resource) and the manifest, in the
  # program itself.
  enable_language(RC)
  set(QUELM_MANIFEST ${PROJECT_BINARY_DIR}/quelm.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/quelm.manifest.in ${QUELM_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/quelm.rc.in ${PROJECT_BINARY_DIR}/quelm.rc @ONLY)
  target_sources(quelm PRIVATE ${PROJECT_BINARY_DIR}/quelm.rc)
  set_source_files_properties(${PROJECT_BINARY_DIR}/quelm.rc PROPERTIES OBJECT_DEPENDS ${QUELM_MANIFEST})
endif()

# The notices of the libraries linked in statically, from the linker's map
# and the Debian packages the parts came from (tests/scripts/static_notices.sh
# checks them). Built with the program wherever the package database is.
find_program(QUELM_DPKG_QUERY dpkg-query)
mark_as_advanced(QUELM_DPKG_QUERY)
if(QUELM_DPKG_QUERY AND PROJECT_IS_TOP_LEVEL)
  set(QUELM_NOTICES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  add_custom_command(OUTPUT ${QUELM_NOTICES}
    COMMAND ${CMAKE_COMMAND} -DMAP=${PROJECT_BINARY_DIR}/quelm.map -DOUT=${QUELM_NOTICES}
            -DPROGRAM=$<TARGET_FILE_NAME:quelm> -DCRLF=${WIN32}
            -P ${PROJECT_SOURCE_DIR}/cmake/notices.cmake
    DEPENDS quelm ${PROJECT_SOURCE_DIR}/cmake/notices.cmake
    COMMENT "Notices of the libraries linked into quelm" VERBATIM)
  add_custom_target(quelm_notices ALL DEPENDS ${QUELM_NOTICES})
  if(WIN32)
    install(FILES ${QUELM_NOTICES} DESTINATION .)
  else()
    install(FILES ${QUELM_NOTICES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

# Only a build of QUELM itself makes the package, not a project that pulls
# it in as a subfolder.
if(PROJECT_IS_TOP_LEVEL)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME quelm)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "QUELM developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "encrypt a file into a new file of the same length under a pass phrase")
  set(CPACK_PACKAGE_DESCRIPTION
      "QUELM encrypts one file into a new file of exactly the same length,\nor decrypts it back, under a pass phrase given on the command line,\nin a key file, in the environment or at a prompt. The encrypted file\nhas no header and no check value.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELM_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Exact library dependencies where the tool for them is there; otherwise
  # the C library, the one library the program loads (it is built to need
  # nothing of the C++ runtime, cmake/folders.cmake).
  find_program(QUELM_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(QUELM_DPKG_SHLIBDEPS)
  if(QUELM_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()

  # The copyright file in Debian's machine-readable form, its licence text
  # taken from LICENSE: blank lines become " .", every line is indented.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(FIND "${licence}" "Permission to use" at)
  string(SUBSTRING "${licence}" ${at} -1 licence)
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quelm

Files: *
Copyright: 2026 the QUELM authors
License: ISC
 ${licence}
")
  # Read by cmake/debian/finish_package.cmake when CPack runs.
  set(CPACK_QUELM_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
  set(CPACK_QUELM_CHANGELOG ${QUELM_CHANGELOG})
  set(CPACK_QUELM_MANDIR ${CMAKE_INSTALL_MANDIR})
  set(CPACK_QUELM_PROGRAMS ${CMAKE_INSTALL_BINDIR}/quelm)
  set(CPACK_QUELM_STRIP ${CMAKE_STRIP})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/finish_package.cmake)
  # The same bytes from every build of a commit: its time, read from git
  # when CPack starts (cmake/package_time.cmake), and the archives freed of
  # what CPack takes from the machine (cmake/package_archive.cmake).
  find_package(Git QUIET)
  set(CPACK_QUELM_GIT ${GIT_EXECUTABLE})
  set(CPACK_QUELM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  if(WIN32)
    find_package(Python3 COMPONENTS Interpreter QUIET)
    set(CPACK_QUELM_PYTHON ${Python3_EXECUTABLE})
  endif()
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_time.cmake)
  # SHA256SUMS beside every package made, for checking a download.
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_archive.cmake
                               ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake)
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME quelm-${PROJECT_VERSION}-win64)
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
  endif()
  include(CPack)
endif()
