# Refuses any include that does not name its folder in the files that SOURCES lists, one a line:
# one in quotes without a folder or beginning with ".", and one with ".." anywhere, which climbs
# out of a folder (also through the link of an include root). Touches CHECKED when all pass.
#   cmake -DSOURCES=<file> -DCHECKED=<file> -P include_check.cmake
file(STRINGS "${SOURCES}" sources)
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" beside REGEX "^[ \t]*#[ \t]*include[ \t]*(\"[^/\"]*\"|\"\\.[^\"]*\"|[\"<][^\">]*\\.\\.)")
  foreach(line IN LISTS beside)
    string(APPEND faults "\n${source}: ${line}")
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Include each header as \"<folder>/<header>.h\":${faults}")
endif()
file(TOUCH "${CHECKED}")
