# The web page bmp2s65.html for the packages and the install: this source tree configured anew
# with the web preset in the folder web/ of this build, as a nested build with Emscripten's
# toolchain, and its page installed beside the test card. Only the builds that pack (the windows
# and deb presets) ask for it; release and dev build without Emscripten.
option(BMP2S65_BUILD_WEB_PAGE "Build bmp2s65.html with Emscripten in a nested build and install it" OFF)
set(BMP2S65_EMSCRIPTEN_TOOLCHAIN "/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake"
    CACHE FILEPATH "Emscripten's CMake toolchain file, for the nested build of bmp2s65.html")
# Debian's Emscripten finds its JavaScript modules there.
set(BMP2S65_EMSCRIPTEN_NODE_PATH "/usr/share/nodejs" CACHE PATH "NODE_PATH for Emscripten's node")
set(CPACK_BMP2S65_WEB_PAGE "${BMP2S65_BUILD_WEB_PAGE}")

if(BMP2S65_BUILD_WEB_PAGE)
  if(NOT EXISTS "${BMP2S65_EMSCRIPTEN_TOOLCHAIN}")
    string(CONCAT need "Emscripten (no ${BMP2S65_EMSCRIPTEN_TOOLCHAIN}), "
                       "which compiles the web page bmp2s65.html that every package holds")
    bmp2s65_missing("${need}" emscripten)
  endif()
  include(ExternalProject)
  set(page_build "${PROJECT_BINARY_DIR}/web")
  set(page "${page_build}/src/web/bmp2s65.html")
  ExternalProject_Add(web_page
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${page_build}"
    PREFIX "${PROJECT_BINARY_DIR}/web-steps"
    CONFIGURE_COMMAND "${CMAKE_COMMAND}" -S <SOURCE_DIR> -B <BINARY_DIR> --preset web
                      "-DCMAKE_TOOLCHAIN_FILE=${BMP2S65_EMSCRIPTEN_TOOLCHAIN}"
    BUILD_COMMAND "${CMAKE_COMMAND}" -E env "NODE_PATH=${BMP2S65_EMSCRIPTEN_NODE_PATH}"
                  "${CMAKE_COMMAND}" --build <BINARY_DIR> --target bmp2s65_page
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${page}"
    INSTALL_COMMAND ""
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
  # Configured anew when the web preset changes.
  ExternalProject_Add_StepDependencies(web_page configure "${PROJECT_SOURCE_DIR}/CMakePresets.json")
  install(FILES "${page}" DESTINATION "${BMP2S65_DATA_DIR}" COMPONENT data)
endif()
