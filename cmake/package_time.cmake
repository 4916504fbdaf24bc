# Read by CPack before it makes any package (CPACK_PROJECT_CONFIG_FILE):
# the time every package's entries carry, so that two packages of one
# commit are the same bytes whenever they are made. It is the commit's:
# SOURCE_DATE_EPOCH when the caller sets it, else the time of the source's
# last commit, else (a source tree without its git history) the date of
# the changelog's latest entry. CPack gives every entry of its archives
# the time SOURCE_DATE_EPOCH names, strip writes it into a Windows
# program's header, and cmake/package_archive.cmake into the zip.

# Seconds since 1970 of the date in the latest entry's trailer line,
# " -- Name <address>  Thu, 01 Jan 2026 00:00:00 +0000".
function(quelm_changelog_time changelog out)
  file(STRINGS "${changelog}" trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "package_time.cmake: no date in the latest entry of ${changelog}")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  set(year ${CMAKE_MATCH_3})
  set(clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  set(zone "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  if(month LESS 0)
    message(FATAL_ERROR "package_time.cmake: no month '${CMAKE_MATCH_2}' in ${changelog}")
  endif()
  # Years counted from March, so that a leap day ends its year; then the
  # days before the date from year 0 less those before 1970-01-01.
  if(month LESS 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 10")
  else()
    math(EXPR month "${month} - 2")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
                  + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR seconds "${days} * 86400 + ${clock} - ${zone}")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time)
  if(CPACK_QUELM_GIT)
    # Only the project's own history: a source tree unpacked inside some
    # other repository has none.
    execute_process(COMMAND "${CPACK_QUELM_GIT}" rev-parse --show-toplevel
                    WORKING_DIRECTORY "${CPACK_QUELM_SOURCE_DIR}"
                    OUTPUT_VARIABLE top RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${CPACK_QUELM_SOURCE_DIR}" source)
    endif()
    if(status EQUAL 0 AND top STREQUAL source)
      execute_process(COMMAND "${CPACK_QUELM_GIT}" log -1 --format=%ct
                      WORKING_DIRECTORY "${CPACK_QUELM_SOURCE_DIR}"
                      OUTPUT_VARIABLE time RESULT_VARIABLE status
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT status EQUAL 0 OR NOT time MATCHES "^[0-9]+$")
        set(time)
      endif()
    endif()
  endif()
  if(NOT time)
    # A package made so differs from one made with the history at hand.
    if(EXISTS "${CPACK_QUELM_SOURCE_DIR}/.git")
      message(WARNING "git gave no commit time for ${CPACK_QUELM_SOURCE_DIR}: "
                      "the packages carry the date of the changelog's latest entry")
    endif()
    quelm_changelog_time("${CPACK_QUELM_CHANGELOG}" time)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${time})
endif()
