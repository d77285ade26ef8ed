# The translation test of the definition data reads the translation sources.
target_compile_definitions(kiv_core_tests PRIVATE KIV_DEFS_LANG_DIR="${KIV_DATA_DIR}/lang")
# The catalogue is translated once per process, so its translation runs in a program of its own,
# beside the shipped language library.
kiv_add_gtest(kiv_core_defs_sprache_tests LABEL core
  SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/defs/test_modules_sprache.cpp" DEPS kiv_core)
add_dependencies(kiv_core_defs_sprache_tests kiv_core_tests_sprachlib)
