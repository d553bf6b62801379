# The Debian package bmp2s65_<version>_amd64.deb, packed by CPack's DEB generator from the
# install components programs and data, and debian: the package's own doc folder (copyright in
# Debian's machine-readable form, changelog.gz, a README for the package's users), the manual
# pages naming that README, its lintian overrides and the stripping of the programs, which a
# plain install leaves out. CPack installs the components in the order of CPACK_COMPONENTS_ALL,
# the programs before they are stripped.
set(BMP2S65_MAINTAINER "bmp2s65 maintainers <maintainers@users.noreply.c-seed-e19c69ff.example>")

# copyright: the holder and the text of LICENSE as the Expat licence.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n(.*)" licensed "${license}")
if(NOT licensed)
  message(FATAL_ERROR "LICENSE does not hold the line \"Copyright (c) ...\" and the text after it")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text " ${license_text}")
configure_file(packaging/debian/copyright.in "${PROJECT_BINARY_DIR}/debian/copyright" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

bmp2s65_gzip("${PROJECT_SOURCE_DIR}/packaging/debian/changelog" "${PROJECT_BINARY_DIR}/debian/changelog.gz")
add_custom_target(debian_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/debian/changelog.gz")

install(FILES "${PROJECT_BINARY_DIR}/debian/copyright" "${PROJECT_BINARY_DIR}/debian/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/debian/README DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT debian EXCLUDE_FROM_ALL)
bmp2s65_install_manuals(debian README EXCLUDE_FROM_ALL)
# The programs stripped as dh_strip strips them: no symbols, no .comment and .note sections.
install(CODE "
  foreach(program IN ITEMS bmp2s65 s65vorschau)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()" COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/debian/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME bmp2s65 COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs data debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BMP2S65_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No dpkg-shlibdeps (nor the file utility that CPack runs to find its programs): the programs
# are static and need no library, which the package tests check.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/deb_modes.cmake")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert BMP pictures to RGB565 tables for the Siemens X65 display")
file(READ packaging/debian/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/debian/description)
