# Packs the staged Windows files into the ZIP, the same bytes from one commit on any machine:
# entries in sorted order at the top level, each with the commit's time and fixed permissions,
# and no extra fields (which would carry owner, access and change times). CPack runs this
# after staging and copies the ZIP and its checksum to the package folder.
# The time of the last commit, which package_time.cmake put there.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")

set(staged "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB entries RELATIVE "${staged}" "${staged}/*")
list(SORT entries)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${staged}/${entry}")
    message(FATAL_ERROR "The ZIP holds files only, not the folder ${entry}")
  endif()
  if(entry MATCHES "\\.exe$")
    set(permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  file(CHMOD "${staged}/${entry}" FILE_PERMISSIONS ${permissions})
  execute_process(COMMAND touch --no-create --date=@${epoch} "${staged}/${entry}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# zip writes the DOS time of each entry in the local time zone: UTC here.
set(archive "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip")
file(REMOVE "${archive}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 "${CPACK_BMP2S65_ZIP}" -X -D -9 -q "${archive}" ${entries}
                WORKING_DIRECTORY "${staged}" COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${archive}")
