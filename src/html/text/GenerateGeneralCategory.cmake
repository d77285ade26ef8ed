# Turns Unicode's DerivedGeneralCategory.txt (Debian unicode-data) into a C++ range table of the
# general category of every listed code point; code points outside the table are unassigned (Cn).
# Called at build time: cmake -DINPUT=... -DOUTPUT=... -P GenerateGeneralCategory.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "Unicode data not found: ${INPUT} (install the Debian package unicode-data)")
endif()
file(STRINGS "${INPUT}" lines REGEX "^[0-9A-F]+(\\.\\.[0-9A-F]+)? *; [A-Z][a-z] ")
set(body "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+)(\\.\\.([0-9A-F]+))? *; ([A-Z][a-z])" _ "${line}")
  set(lo "${CMAKE_MATCH_1}")
  set(hi "${CMAKE_MATCH_3}")
  if(hi STREQUAL "")
    set(hi "${lo}")
  endif()
  if(NOT CMAKE_MATCH_4 STREQUAL "Cn")
    string(APPEND body "{0x${lo}, 0x${hi}, gc${CMAKE_MATCH_4}}, \\\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#define KIV_GENERAL_CATEGORY_RANGES \\\n${body}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
