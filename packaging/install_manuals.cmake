# Run at install time by the install code of manuals.cmake: writes each page of
# BMP2S65_MANUAL_SOURCES with the version and the paths under CMAKE_INSTALL_PREFIX as it is now
# (the --prefix of cmake --install, /usr in the Debian package), compresses it with gzip -9n (no
# name and no time in the header) in a temporary folder, and installs it to the manual's
# section 1. The folders (BMP2S65_DATA_DIR, BMP2S65_DOC_DIR, BMP2S65_MAN_DIR) are relative to
# the prefix unless absolute.

# The absolute path of a folder of the install; a prefix given relative (cmake --install build
# --prefix installed) is taken from the current folder, as the install takes it.
function(installed_path folder result)
  set(path "${CMAKE_INSTALL_PREFIX}")
  cmake_path(APPEND path "${folder}")
  cmake_path(ABSOLUTE_PATH path NORMALIZE)
  set(${result} "${path}" PARENT_SCOPE)
endfunction()

# A path as roff text, copied as typed from the rendered page: never hyphenated (\% before it),
# a line broken only after a slash where a long prefix must break (\:), a backslash as \e, a
# hyphen as the minus \-, a quote as \(aq.
function(roff_path path result)
  string(REPLACE "\\" "\\e" path "${path}")
  string(REPLACE "-" "\\-" path "${path}")
  string(REPLACE "'" "\\(aq" path "${path}")
  string(REPLACE "/" "/\\:" path "${path}")
  set(${result} "\\%${path}" PARENT_SCOPE)
endfunction()

set(PROJECT_VERSION "${BMP2S65_VERSION}")
installed_path("${BMP2S65_DATA_DIR}" data)
roff_path("${data}" BMP2S65_DATA)
installed_path("${BMP2S65_DOC_DIR}" doc)
roff_path("${doc}/${BMP2S65_README}" BMP2S65_README_PATH)
installed_path("${BMP2S65_MAN_DIR}" man)

execute_process(COMMAND mktemp -d -t bmp2s65-manuals.XXXXXXXX OUTPUT_VARIABLE stage
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(pages)
foreach(source IN LISTS BMP2S65_MANUAL_SOURCES)
  get_filename_component(page "${source}" NAME_WLE)
  configure_file("${source}" "${stage}/${page}" @ONLY)
  execute_process(COMMAND "${BMP2S65_GZIP}" -9n "${stage}/${page}" COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND pages "${stage}/${page}.gz")
endforeach()
file(INSTALL ${pages} DESTINATION "${man}/man1" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${stage}")
