# The manual pages bmp2s65(1) and s65vorschau(1), written at install time, when the prefix is
# known: packaging/install_manuals.cmake fills the version and the paths of the test card, the web
# page and the README under that prefix into packaging/man/*.1.in and compresses each page as
# Debian wants it. A plain install (component manuals) names its README.md; the Debian package,
# installed to /usr, names its own README (component debian, deb.cmake).
find_program(BMP2S65_GZIP gzip REQUIRED)

# Compresses source into output with gzip -9n at build time: no name and no time in the header,
# so the same text always gives the same bytes.
function(bmp2s65_gzip source output)
  get_filename_component(name "${output}" NAME_WLE)
  get_filename_component(folder "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${folder}/${name}"
    COMMAND "${BMP2S65_GZIP}" -9nf "${folder}/${name}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

# Installs both manual pages with component, naming the README of the doc folder by readme;
# further arguments go to install(CODE).
function(bmp2s65_install_manuals component readme)
  set(pages)
  foreach(program IN ITEMS bmp2s65 s65vorschau)
    list(APPEND pages "${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.in")
  endforeach()
  set(with_page 0)
  if(BMP2S65_BUILD_WEB_PAGE)
    set(with_page 1)
  endif()
  install(CODE "
    set(BMP2S65_MANUAL_SOURCES \"${pages}\")
    set(BMP2S65_VERSION \"${PROJECT_VERSION}\")
    set(BMP2S65_MAN_DIR \"${CMAKE_INSTALL_MANDIR}\")
    set(BMP2S65_DATA_DIR \"${BMP2S65_DATA_DIR}\")
    set(BMP2S65_DOC_DIR \"${CMAKE_INSTALL_DOCDIR}\")
    set(BMP2S65_README \"${readme}\")
    set(BMP2S65_WITH_PAGE ${with_page})
    set(BMP2S65_GZIP \"${BMP2S65_GZIP}\")
    include(\"${PROJECT_SOURCE_DIR}/packaging/install_manuals.cmake\")" COMPONENT ${component} ${ARGN})
endfunction()

bmp2s65_install_manuals(manuals README.md)
