# The project's version is written once, in project() in CMakeLists.txt;
# everything else that names it is made from it here, at configure time:
#   generated/version.hpp   front::VERSION, for `quelm --version`
#   quelm.1                 the manual page, from quelm.1.in, with its
#                           DIAGNOSTICS list and EXIT STATUS table
#   quelm-format.5          the file format's page, from quelm-format.5.in
#   debian/changelog        the Debian package's changelog
# Other parts of the build read PROJECT_VERSION (the packages' names and
# fields, the tests' expected texts), QUELM_MANUAL_PAGE, QUELM_FORMAT_PAGE
# or QUELM_EXIT_STATUS_TEXT (the Windows read-me's table).

set(QUELM_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.hpp.in ${QUELM_GENERATED_DIR}/version.hpp @ONLY)

# The pieces the manual page and the Windows read-me share with the
# program's messages, each a file of cmake/manual/; a change of one
# configures the build again.
function(quelm_manual_piece variable file)
  set(path ${PROJECT_SOURCE_DIR}/cmake/manual/${file})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} content)
  string(REGEX REPLACE "\n$" "" content "${content}")
  set(${variable} "${content}" PARENT_SCOPE)
endfunction()
quelm_manual_piece(QUELM_DIAGNOSTICS diagnostics.man)
quelm_manual_piece(QUELM_EXIT_STATUS exit_status.man)
quelm_manual_piece(QUELM_EXIT_STATUS_TEXT exit_status.txt)

set(QUELM_MANUAL_PAGE ${PROJECT_BINARY_DIR}/quelm.1)
configure_file(${PROJECT_SOURCE_DIR}/quelm.1.in ${QUELM_MANUAL_PAGE} @ONLY)
set(QUELM_FORMAT_PAGE ${PROJECT_BINARY_DIR}/quelm-format.5)
configure_file(${PROJECT_SOURCE_DIR}/quelm-format.5.in ${QUELM_FORMAT_PAGE} @ONLY)

set(QUELM_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${QUELM_CHANGELOG} @ONLY)
