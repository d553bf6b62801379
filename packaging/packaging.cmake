# Where the programs and their documents go: bin/ and share/doc/bmp2s65/ on POSIX, and the top
# of the ZIP that Windows users download, with the documents as Windows text files.
include(GNUInstallDirs)

# Writes a document for Windows: ASCII with CR LF line ends. German letters become their
# two-letter forms; any other character outside ASCII stops the configuration, so that no
# Windows editor shows a wrong one.
function(bmp2s65_windows_text source target)
  file(READ "${source}" text)
  foreach(pair "ä;ae" "ö;oe" "ü;ue" "Ä;Ae" "Ö;Oe" "Ü;Ue" "ß;ss")
    list(GET pair 0 letter)
    list(GET pair 1 ascii)
    string(REPLACE "${letter}" "${ascii}" text "${text}")
  endforeach()
  string(REGEX MATCH "[^\t\n -~]+" other "${text}")
  if(other)
    message(FATAL_ERROR "${source} holds characters that a Windows text cannot: ${other}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${target}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

if(WIN32)
  set(BMP2S65_PROGRAM_DIR .)
  bmp2s65_windows_text("${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_BINARY_DIR}/README.txt")
  bmp2s65_windows_text("${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_BINARY_DIR}/LICENSE.txt")
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win64")
else()
  set(BMP2S65_PROGRAM_DIR "${CMAKE_INSTALL_BINDIR}")
  install(FILES README.md LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}")
endif()
set(CPACK_PACKAGE_VENDOR "Projektteam bmp2s65")
set(CPACK_PACKAGE_CHECKSUM SHA256)

# Patch 0 when the version has none, for the four numbers of the Windows version resource.
set(version_patch 0)
if(PROJECT_VERSION_PATCH)
  set(version_patch "${PROJECT_VERSION_PATCH}")
endif()

# A program of the project: its executable, on Windows with its version resource, installed.
function(bmp2s65_program name description)
  add_executable(${name} ${ARGN})
  if(WIN32)
    set(program ${name})
    configure_file("${PROJECT_SOURCE_DIR}/packaging/version.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc" @ONLY)
    target_sources(${name} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION "${BMP2S65_PROGRAM_DIR}")
endfunction()
include(packaging/web_page.cmake)
