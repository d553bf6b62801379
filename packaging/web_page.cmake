# The web page bmp2s65.html, which the web preset builds with Emscripten apart from the programs:
# installed when BMP2S65_WEB_PAGE names it, at the top of the Windows ZIP beside the programs and
# in share/bmp2s65 elsewhere.
set(BMP2S65_WEB_PAGE "" CACHE FILEPATH "bmp2s65.html as the web preset builds it, to install with the programs")
if(BMP2S65_WEB_PAGE)
  if(WIN32)
    install(FILES "${BMP2S65_WEB_PAGE}" DESTINATION .)
  else()
    install(FILES "${BMP2S65_WEB_PAGE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/bmp2s65")
  endif()
endif()
