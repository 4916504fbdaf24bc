# The project's version is written once, in project() in CMakeLists.txt;
# everything else that names it is made from it here, at configure time:
#   generated/version.hpp   front::VERSION, for `quelm --version`
#   quelm.1                 the manual page, from quelm.1.in, with the list
#                           of messages and the table of statuses
#                           (cmake/messages.cmake)
#   quelm-format.5          the file format's page, from quelm-format.5.in
#   debian/changelog        the Debian package's changelog
# Other parts of the build read PROJECT_VERSION (the packages' names and
# fields, the tests' expected texts), QUELM_MANUAL_PAGE or
# QUELM_FORMAT_PAGE.

set(QUELM_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.hpp.in ${QUELM_GENERATED_DIR}/version.hpp @ONLY)

set(QUELM_MANUAL_PAGE ${PROJECT_BINARY_DIR}/quelm.1)
configure_file(${PROJECT_SOURCE_DIR}/quelm.1.in ${QUELM_MANUAL_PAGE} @ONLY)
set(QUELM_FORMAT_PAGE ${PROJECT_BINARY_DIR}/quelm-format.5)
configure_file(${PROJECT_SOURCE_DIR}/quelm-format.5.in ${QUELM_FORMAT_PAGE} @ONLY)

set(QUELM_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${QUELM_CHANGELOG} @ONLY)
