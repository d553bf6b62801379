# Read by CPack before it packs, for every generator: refuses a package without the web page, and
# sets SOURCE_DATE_EPOCH to the time of the last commit unless it is set already. The DEB
# generator takes every time in the package from it, and zip.cmake the time of the ZIP's entries.
if(NOT CPACK_BMP2S65_WEB_PAGE)
  message(FATAL_ERROR "Every package holds the web page bmp2s65.html: configure with -DBMP2S65_BUILD_WEB_PAGE=ON, "
                      "as the deb and windows presets do")
endif()
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  if(CPACK_BMP2S65_GIT)
    execute_process(COMMAND "${CPACK_BMP2S65_GIT}" -C "${CPACK_BMP2S65_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No time for the package's entries: not a git checkout, and SOURCE_DATE_EPOCH is not set")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
