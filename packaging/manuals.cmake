# The manual pages bmp2s65(1) and s65vorschau(1), with the project's version filled in and
# compressed as Debian wants them, and installed to share/man/man1 by every install.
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

set(manuals)
foreach(program IN ITEMS bmp2s65 s65vorschau)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.in" "${PROJECT_BINARY_DIR}/man/source/${program}.1"
                 @ONLY)
  bmp2s65_gzip("${PROJECT_BINARY_DIR}/man/source/${program}.1" "${PROJECT_BINARY_DIR}/man/${program}.1.gz")
  list(APPEND manuals "${PROJECT_BINARY_DIR}/man/${program}.1.gz")
endforeach()
add_custom_target(manuals ALL DEPENDS ${manuals})
install(FILES ${manuals} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT manuals)
