# kiv_add_library(<name> SOURCES ... [DEPS ...] [QT])
#   One static library per subsystem folder, named kiv_<folder>. The include root is src/,
#   so units are included as "platform/rtl/SysUtils.h", "core/uERPSprache.h" and so on.
function(kiv_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_compile_definitions(${name} PUBLIC KIV_VERSION="${PROJECT_VERSION}")
endfunction()

# kiv_add_gtest(<name> LABEL <label> SOURCES ... DEPS ...)
#   One GoogleTest executable per library; every test runs headless in its own sandboxed HOME.
function(kiv_add_gtest name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} "${PROJECT_SOURCE_DIR}/tests/common/kivTestMain.cpp")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest Qt6::Widgets)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${A_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
