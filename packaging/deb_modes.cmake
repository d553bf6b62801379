# Run by CPack after it packed the .deb: CPack writes the mode of each member of the package's ar
# archive (debian-binary, control.tar.gz, data.tar.gz) as the umask left the file it made, 100664
# under umask 002. This sets each to 100644, as dpkg-deb writes it, so that the package's bytes do
# not depend on the umask. An ar archive is "!<arch>\n" and then the members, each a header of 60
# bytes (the mode in eight bytes from byte 40, the size in ten from byte 48) and its data, padded
# to an even length.
find_program(dd_program dd REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${package}" size)
  set(header 8)
  while(header LESS size)
    file(READ "${package}" fields OFFSET ${header} LIMIT 60)
    string(SUBSTRING "${fields}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$" OR NOT fields MATCHES "`\n$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${header}")
    endif()
    math(EXPR mode_at "${header} + 40")
    execute_process(COMMAND printf "100644  "
                    COMMAND "${dd_program}" "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
                    COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
