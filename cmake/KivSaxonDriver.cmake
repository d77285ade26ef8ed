# kiv_use_saxon_driver(<test target>)
#   The rule-set checks of a test program run Saxon-HE in one JVM per program
#   (tests/common/kivSaxon.h); the driver class is compiled here with javac at build time.
#   Without javac the class is missing and the peer cases say so.
# The module is read once (include_guard); the function uses no variable of the folder that read it.
include_guard(GLOBAL)

find_program(KIV_JAVA_PROGRAM java)
find_program(KIV_JAVAC_PROGRAM javac)
set(KIV_SAXON_JAR "/usr/share/java/Saxon-HE.jar" CACHE FILEPATH "Saxon-HE, the test peer for the e-invoice rule sets")
set(KIV_SAXON_DRIVER_DIR "${PROJECT_BINARY_DIR}/tests/saxon-driver")
set(_kiv_saxon_source "${PROJECT_SOURCE_DIR}/tests/common/saxon/KivSaxonDriver.java")
if(KIV_JAVAC_PROGRAM AND EXISTS "${KIV_SAXON_JAR}")
  add_custom_command(OUTPUT "${KIV_SAXON_DRIVER_DIR}/KivSaxonDriver.class"
    COMMAND "${KIV_JAVAC_PROGRAM}" -nowarn -Xlint:-path --release 11 -encoding UTF-8 -cp "${KIV_SAXON_JAR}"
            -d "${KIV_SAXON_DRIVER_DIR}" "${_kiv_saxon_source}"
    DEPENDS "${_kiv_saxon_source}" "${KIV_SAXON_JAR}"
    COMMENT "Compiling the Saxon driver of the tests"
    VERBATIM)
  add_custom_target(kiv_saxon_driver DEPENDS "${KIV_SAXON_DRIVER_DIR}/KivSaxonDriver.class")
else()
  message(STATUS "javac or Saxon-HE missing: the Saxon peer cases will fail (scripts/install-deps)")
  add_custom_target(kiv_saxon_driver)
endif()

function(kiv_use_saxon_driver tgt)
  add_dependencies(${tgt} kiv_saxon_driver)
  target_include_directories(${tgt} PRIVATE "${PROJECT_SOURCE_DIR}/tests/common")
  target_compile_definitions(${tgt} PRIVATE
    KIV_JAVA="$<IF:$<BOOL:${KIV_JAVA_PROGRAM}>,${KIV_JAVA_PROGRAM},>"
    KIV_SAXON_JAR="${KIV_SAXON_JAR}"
    KIV_SAXON_DRIVER="${PROJECT_BINARY_DIR}/tests/saxon-driver")
endfunction()
