# Language and resource libraries in the core tests: the shipped language library beside the
# test executable (the loader finds it in the program folder), libraries that break the
# interface, fixture libraries, and a probe program that the tests copy into folder trees.
set(langfx "${CMAKE_CURRENT_SOURCE_DIR}/lang/fixtures")
set(langbin "${CMAKE_CURRENT_BINARY_DIR}/langlibs")

add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/kivERPLanguages.so"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:kivERPLanguages>" "${CMAKE_CURRENT_BINARY_DIR}/kivERPLanguages.so"
  DEPENDS kivERPLanguages "$<TARGET_FILE:kivERPLanguages>" VERBATIM)
add_custom_target(kiv_core_tests_sprachlib DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/kivERPLanguages.so")

set(realcat)
foreach(l DE EN ES FR)
  list(APPEND realcat "LANG_${l}=${KIV_LANG_CATALOGUE_DIR}/LANG_${l}.json")
endforeach()
kiv_add_resource_library(kelibFakeAbi2 OUTPUT_NAME kivERPLanguages OUTPUT_DIRECTORY "${langbin}/abi2"
  SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/lang/kelib_fake.cpp" RESOURCES ${realcat})
target_compile_definitions(kelibFakeAbi2 PRIVATE KELIB_FAKE_ABI=2)
kiv_add_resource_library(kelibFakeOhneRead OUTPUT_NAME kivERPLanguages OUTPUT_DIRECTORY "${langbin}/ohneread"
  SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/lang/kelib_fake.cpp" RESOURCES ${realcat})
target_compile_definitions(kelibFakeOhneRead PRIVATE KELIB_FAKE_ABI=1 KELIB_FAKE_OHNE_READ)
add_dependencies(kelibFakeAbi2 kiv_lang_catalogues)
add_dependencies(kelibFakeOhneRead kiv_lang_catalogues)

kiv_add_resource_library(kelibFixSprachen OUTPUT_NAME kivERPLanguages OUTPUT_DIRECTORY "${langbin}/fixsprachen"
  RESOURCES "KELIB_INDEX=${langfx}/index_sprachen.txt" "LANG_DE=${langfx}/LANG_DE.json" "LANG_EN=${langfx}/LANG_EN.json"
    "LANG_XX=${langfx}/LANG_XX.json" "LANG_YY=${langfx}/LANG_YY.json" "LANG_ZZ=${langfx}/LANG_ZZ.json"
    "LANG_MM=${langfx}/LANG_MM.json" "lang_qq=${langfx}/LANG_EN.json")
kiv_add_resource_library(kelibFixRessourcen OUTPUT_NAME kivERPResources OUTPUT_DIRECTORY "${langbin}/fixressourcen"
  RESOURCES "KELIB_INDEX=${langfx}/index_res.txt" "LOGO_SVG=${langfx}/logo.svg" "STYLE_HELL=${langfx}/style_hell.txt"
    "LEER=${langfx}/leer.bin")

add_executable(kivERPProbe "${CMAKE_CURRENT_SOURCE_DIR}/lang/probe.cpp")
target_link_libraries(kivERPProbe PRIVATE kiv_core)

add_dependencies(kiv_core_tests kiv_core_tests_sprachlib kelibFakeAbi2 kelibFakeOhneRead kelibFixSprachen
  kelibFixRessourcen kivERPProbe)
target_compile_definitions(kiv_core_tests PRIVATE
  KIV_PROBE="$<TARGET_FILE:kivERPProbe>"
  KIV_LANGLIB_SO="$<TARGET_FILE:kivERPLanguages>"
  KIV_FAKE_ABI2_SO="$<TARGET_FILE:kelibFakeAbi2>"
  KIV_FAKE_OHNE_READ_SO="$<TARGET_FILE:kelibFakeOhneRead>"
  KIV_FIX_SPRACHEN_SO="$<TARGET_FILE:kelibFixSprachen>"
  KIV_FIX_RESSOURCEN_SO="$<TARGET_FILE:kelibFixRessourcen>"
  KIV_LANG_CATALOGUE_DIR="${KIV_LANG_CATALOGUE_DIR}"
  KIV_LANG_FIXTURES="${langfx}")
