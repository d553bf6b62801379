# The include check of every build (cmake/include_check.cmake) on sources of its own: each include
# that climbs out of its folder or names none is refused, and the includes the project uses pass.
#   cmake -DCHECK=<include_check.cmake> -DFOLDER=<an empty folder of the test's own> -P layering_test.cmake
cmake_minimum_required(VERSION 3.25)
set(refuse
  "#include \"../bitmap/bitmap_reader.h\""
  "#include \"bitmap_reader.h\""
  "#include \"./bitmap_reader.h\""
  "#include \"display/../bitmap/bitmap_reader.h\""
  "#include <display/../bitmap/bitmap_reader.h>"
  "  #  include \"rgb565.h\"")
set(take
  "#include \"bitmap/bitmap_reader.h\""
  "#include <vector>"
  "#include <emscripten/emscripten.h>"
  "// #include \"rgb565.h\" in a comment")
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
set(count 0)
foreach(kind IN ITEMS refuse take)
  foreach(line IN LISTS ${kind})
    math(EXPR count "${count} + 1")
    file(WRITE "${FOLDER}/source${count}.cpp" "#include \"display/dither.h\"\n${line}\nint x;\n")
    file(WRITE "${FOLDER}/sources.txt" "${FOLDER}/source${count}.cpp\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCES=${FOLDER}/sources.txt" "-DCHECKED=${FOLDER}/checked"
                            -P "${CHECK}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(kind STREQUAL "refuse" AND status EQUAL 0)
      message(FATAL_ERROR "not refused: ${line}")
    elseif(kind STREQUAL "take" AND NOT status EQUAL 0)
      message(FATAL_ERROR "refused: ${line}")
    endif()
  endforeach()
endforeach()
