# -DKIV_SANITIZE=ON: every unit with AddressSanitizer and UndefinedBehaviorSanitizer (ASan's leak
# checker included), and a tree whose own settings let the whole suite pass under them, since CI
# runs scripts/test with nothing else set:
#  - every program of the tree is linked with the options and leak suppressions it needs
#    (kivSanitizerDefaults.cpp.in), so processes a test starts (the stand-in server, the client)
#    check the same way as the test program;
#  - the tests' time limits grow by KIV_TEST_TIMEOUT_FACTOR (kiv_test_timeout in KivHelpers.cmake),
#    as everything runs several times slower.
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

# Suppression files whose entries hold for every program: the leaks of system libraries that
# live as long as the process (the entries say which and why).
set(KIV_LSAN_SUPPRESSION_FILES "${PROJECT_SOURCE_DIR}/tests/x11-lsan.supp" "${PROJECT_SOURCE_DIR}/tests/lsan.supp")
set(KIV_LSAN_SUPPRESSIONS "")
set(KIV_LSAN_FILES "")
foreach(f IN LISTS KIV_LSAN_SUPPRESSION_FILES)
  file(READ "${f}" text)
  string(APPEND KIV_LSAN_SUPPRESSIONS "${text}")
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${f}")
  list(APPEND KIV_LSAN_FILES "${rel}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${f}")
endforeach()
list(JOIN KIV_LSAN_FILES ", " KIV_LSAN_FILES)
configure_file("${CMAKE_CURRENT_LIST_DIR}/kivSanitizerDefaults.cpp.in"
  "${PROJECT_BINARY_DIR}/kiv-sanitize/kivSanitizerDefaults.cpp" @ONLY)
add_library(kiv_sanitizer_defaults OBJECT "${PROJECT_BINARY_DIR}/kiv-sanitize/kivSanitizerDefaults.cpp")
set_target_properties(kiv_sanitizer_defaults PROPERTIES UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

# Called once at the end of the top-level CMakeLists: every executable of the tree gets the
# defaults (the test programs, the client and server, the build's own generators).
function(kiv_sanitize_programs)
  _kiv_collect_targets(targets "${PROJECT_SOURCE_DIR}")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${t} PRIVATE $<TARGET_OBJECTS:kiv_sanitizer_defaults>)
    endif()
  endforeach()
endfunction()
