# Where the programs, their documents, the test card and the web page go, by install component:
# programs (bin/), data (share/bmp2s65/: the test card and bmp2s65.html), manuals
# (share/man/man1/, written at install time: manuals.cmake) and documents (README.md and LICENSE
# in share/doc/bmp2s65/) on POSIX; all at the top of the ZIP that Windows users download, with the
# documents as Windows text files. The Debian package (deb.cmake) has a doc folder and manual
# pages of its own. The ZIP is packed by zip.cmake so that one commit always gives the same bytes.
include(GNUInstallDirs)

# What the builds that pack (with the web page: the deb and windows presets) need beyond the
# compiler, CMake and Ninja: each part adds what is missing here and the Debian package that
# brings it, and configuring stops once, naming them all and the command that installs them.
set(bmp2s65_missing_needs)
set(bmp2s65_missing_packages)
macro(bmp2s65_missing need package)
  list(APPEND bmp2s65_missing_needs "${need}")
  list(APPEND bmp2s65_missing_packages "${package}")
endmacro()
# Folders made by an install get the same permissions whatever the umask, so packages do too.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Writes a text for Windows: CR LF line ends, and a byte-order mark when it holds UTF-8 beyond
# ASCII, so that Notepad shows its umlauts.
function(bmp2s65_windows_text source target)
  file(READ "${source}" text)
  string(REGEX MATCH "[^\t\n -~]" beyond_ascii "${text}")
  if(beyond_ascii)
    string(ASCII 239 187 191 byte_order_mark)
    string(PREPEND text "${byte_order_mark}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${target}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

set(test_card "${PROJECT_SOURCE_DIR}/packaging/testbild.bmp" "${PROJECT_SOURCE_DIR}/packaging/testbild.h")
if(WIN32)
  set(BMP2S65_PROGRAM_DIR .)
  set(BMP2S65_DATA_DIR .)
  bmp2s65_windows_text("${PROJECT_SOURCE_DIR}/packaging/README.txt" "${PROJECT_BINARY_DIR}/README.txt")
  bmp2s65_windows_text("${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_BINARY_DIR}/LICENSE.txt")
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt"
          DESTINATION . COMPONENT documents)

  find_program(BMP2S65_ZIP zip)
  if(NOT BMP2S65_ZIP)
    bmp2s65_missing("zip, which packs the Windows ZIP" zip)
  endif()
  set(CPACK_GENERATOR External)
  set(CPACK_MONOLITHIC_INSTALL ON)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/packaging/zip.cmake")
  set(CPACK_BMP2S65_ZIP "${BMP2S65_ZIP}")
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64")
else()
  set(BMP2S65_PROGRAM_DIR "${CMAKE_INSTALL_BINDIR}")
  set(BMP2S65_DATA_DIR "${CMAKE_INSTALL_DATADIR}/bmp2s65")
  install(FILES README.md LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT documents)
endif()
install(FILES ${test_card} DESTINATION "${BMP2S65_DATA_DIR}" COMPONENT data)
set(CPACK_PACKAGE_VENDOR "Projektteam bmp2s65")
set(CPACK_PACKAGE_CHECKSUM SHA256)

# Every package takes the time of its entries from the last commit, and holds the web page.
find_program(BMP2S65_GIT git)
if(NOT BMP2S65_GIT AND EXISTS "${PROJECT_SOURCE_DIR}/.git" AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  bmp2s65_missing("git, which dates the package's entries by the last commit" git)
endif()
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/package_time.cmake")
set(CPACK_BMP2S65_GIT "${BMP2S65_GIT}")
set(CPACK_BMP2S65_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

# Patch 0 when the version has none, for the four numbers of the Windows version resource.
set(version_patch 0)
if(PROJECT_VERSION_PATCH)
  set(version_patch "${PROJECT_VERSION_PATCH}")
endif()

# A program of the project: its executable, installed; on Windows with its version resource,
# without the link time in its header and without the runtime's debug sections.
function(bmp2s65_program name description)
  add_executable(${name} ${ARGN})
  if(WIN32)
    set(program ${name})
    configure_file("${PROJECT_SOURCE_DIR}/packaging/version.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc" @ONLY)
    target_sources(${name} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc")
    target_link_options(${name} PRIVATE -Wl,--no-insert-timestamp -s)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION "${BMP2S65_PROGRAM_DIR}" COMPONENT programs)
endfunction()
include(packaging/web_page.cmake)
if(NOT WIN32)
  include(packaging/manuals.cmake)
  include(packaging/deb.cmake)
endif()

if(BMP2S65_BUILD_WEB_PAGE AND bmp2s65_missing_packages)
  list(JOIN bmp2s65_missing_needs "; " needs)
  list(JOIN bmp2s65_missing_packages " " packages)
  message(FATAL_ERROR "This build packs the programs and needs what is missing here: ${needs}. "
                      "Install it: sudo apt install ${packages}. The release and dev presets need none of it.")
endif()
