# Run by CPack after it has made the packages: SHA256SUMS beside them, in
# the form `sha256sum -c SHA256SUMS` reads ("HASH  NAME" a line). Lines for
# other files already listed there (another generator's package) stay.
# The packages are still in CPack's own folder here; they are copied
# unchanged into CPACK_PACKAGE_DIRECTORY next.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  set(sums "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
  set(kept)
  if(EXISTS "${sums}")
    file(STRINGS "${sums}" lines)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[0-9a-f]+  (.+)$" OR NOT CMAKE_MATCH_1 STREQUAL name)
        string(APPEND kept "${line}\n")
      endif()
    endforeach()
  endif()
  file(SHA256 "${package}" hash)
  file(WRITE "${sums}" "${kept}${hash}  ${name}\n")
endforeach()
