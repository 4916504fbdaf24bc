# The program's texts are written once, in the message table
# (base/messages.hpp); at configure time cmake/messages.py makes from it
# what else says them, and makes them again whenever the table changes:
#   texts.txt                  the texts the tests expect (QUELM_TEXTS_FILE),
#                              with the tests' own of tests/cases/test_texts.txt
#   generated/diagnostics.man  the manual's list of messages, for the line
#                              @QUELM_DIAGNOSTICS@ of quelm.1.in
#   generated/exit_status.man  the table of exit statuses (base/status.hpp),
#   generated/exit_status.txt  for @QUELM_EXIT_STATUS@ of the manual and,
#                              as plain text, @QUELM_EXIT_STATUS_TEXT@ of
#                              cmake/windows/README.txt.in
#   generated/messages.cmake   QUELM_MAN_NAME and QUELM_TEXT_NAME, each
#                              message's text in man markup and plain, so
#                              that quelm.1.in and README.txt.in quote one
#                              as @QUELM_MAN_NAME_TAKEN@, never by a copy
# The page's texts come from the same script, run by web/build.sh.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(QUELM_MESSAGE_INPUTS ${PROJECT_SOURCE_DIR}/base/messages.hpp ${PROJECT_SOURCE_DIR}/base/status.hpp
    ${PROJECT_SOURCE_DIR}/tests/cases/test_texts.txt ${PROJECT_SOURCE_DIR}/cmake/messages.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELM_MESSAGE_INPUTS})

set(QUELM_TEXTS_FILE ${PROJECT_BINARY_DIR}/texts.txt)
set(QUELM_DIAGNOSTICS_FILE ${PROJECT_BINARY_DIR}/generated/diagnostics.man)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/messages.py
    --table ${PROJECT_SOURCE_DIR}/base/messages.hpp --statuses ${PROJECT_SOURCE_DIR}/base/status.hpp
    --texts ${QUELM_TEXTS_FILE} --test-texts ${PROJECT_SOURCE_DIR}/tests/cases/test_texts.txt
    --manual ${QUELM_DIAGNOSTICS_FILE}
    --exit-status ${PROJECT_BINARY_DIR}/generated/exit_status.man
    --exit-status-text ${PROJECT_BINARY_DIR}/generated/exit_status.txt
    --cmake ${PROJECT_BINARY_DIR}/generated/messages.cmake
  RESULT_VARIABLE messages_failed)
if(messages_failed)
  message(FATAL_ERROR "cmake/messages.py could not read the message table")
endif()
include(${PROJECT_BINARY_DIR}/generated/messages.cmake)
# Each without its last line end, as it takes the place of a line.
foreach(fragment DIAGNOSTICS:diagnostics.man EXIT_STATUS:exit_status.man
                 EXIT_STATUS_TEXT:exit_status.txt)
  string(REPLACE ":" ";" fragment "${fragment}")
  list(GET fragment 0 variable)
  list(GET fragment 1 file)
  file(READ ${PROJECT_BINARY_DIR}/generated/${file} text)
  string(REGEX REPLACE "\n$" "" QUELM_${variable} "${text}")
endforeach()
