# Every library and test executable of the project goes through the two functions below, so the
# build-wide settings (precompiled headers, unity batches) reach new folders and new sources
# without a per-file list.

# --- Precompiled headers -------------------------------------------------------------------------
# Most of the compile time went into parsing the same Qt, GoogleTest, JSON and standard headers in
# every unit. Those headers are compiled once per "profile" (what the target can include: plain
# C++, QtCore, QtGui, QtWidgets, and QtWidgets with GoogleTest for the test executables) in a tiny
# donor target, and every library or test executable of that profile reuses the donor's PCH.
# Only system headers are listed: a project header in the PCH would rebuild everything on each
# edit. GCC refuses a PCH made with other code-generation flags (-fPIC for libraries, -fPIE for
# executables), so libraries and executables have donors of their own.
set(KIV_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <stdexcept> <string> <unordered_map> <utility> <vector>
  <nlohmann/json.hpp>)
set(KIV_PCH_CORE ${KIV_PCH_STD}
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap>
  <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QVariant>)
set(KIV_PCH_GUI ${KIV_PCH_CORE}
  <QColor> <QFont> <QFontMetricsF> <QImage> <QPainter> <QPainterPath> <QPixmap>)
set(KIV_PCH_WIDGETS ${KIV_PCH_GUI}
  <QApplication> <QLabel> <QLineEdit> <QWidget>)
set(KIV_PCH_TEST ${KIV_PCH_WIDGETS} <gtest/gtest.h>)

# Targets reachable from the given link items (imported Qt targets included), so a library's
# profile follows from what it links, directly or through the project's own libraries.
function(_kiv_link_closure out)
  set(seen)
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo item)
    if(item MATCHES "\\$<" OR item IN_LIST seen OR NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      list(APPEND todo "${aliased}")
    endif()
    get_target_property(libs "${item}" INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Test programs spend their time in the libraries they test (built with the build type's flags);
# their own units, about two thirds of all compiling, are built without optimisation: a test batch
# at -O0 takes about 40 % of the processor time of -O1 (code generation of GoogleTest's and Qt's
# inline code is most of a batch), and the cases' own code is setup and checks, not hot loops.
# The shared test PCH gets the same flag, or GCC would refuse it (__OPTIMIZE__ differs).
# Benchmarks and Release builds keep the build type's flags.
set(KIV_TEST_OPT "$<$<CONFIG:RelWithDebInfo>:-O0>")

function(_kiv_pch_profile out)
  _kiv_link_closure(closure ${ARGN})
  if("Qt6::Widgets" IN_LIST closure)
    set(p WIDGETS)
  elseif("Qt6::Gui" IN_LIST closure)
    set(p GUI)
  elseif("Qt6::Core" IN_LIST closure)
    set(p CORE)
  else()
    set(p STD)
  endif()
  set(${out} ${p} PARENT_SCOPE)
endfunction()

# The donor of a profile and kind (LIB or EXE), made on first use.
function(_kiv_pch_donor out profile kind)
  string(TOLOWER "kiv_pch_${profile}_${kind}" donor)
  if(NOT TARGET ${donor})
    set(src "${PROJECT_BINARY_DIR}/pch/${donor}.cpp")
    if(NOT EXISTS "${src}")
      file(WRITE "${src}" "// Compiles the shared precompiled header; no code of its own.\n")
    endif()
    add_library(${donor} OBJECT "${src}")
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF UNITY_BUILD OFF)
    if(kind STREQUAL "EXE")
      # The flags an executable gets: -fPIE (followed by Qt's own -fPIC, as for the executables).
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${donor} PRIVATE -fPIE ${KIV_TEST_OPT})
    endif()
    # GCC drops a PCH when a macro defined at its making is missing later, so the library donors
    # define what every library defines, and the executable donor only what every test has.
    if(kind STREQUAL "LIB")
      target_compile_definitions(${donor} PRIVATE KIV_VERSION="${PROJECT_VERSION}")
    endif()
    if(profile STREQUAL "TEST")
      target_link_libraries(${donor} PRIVATE GTest::gtest Qt6::Widgets)
    elseif(profile STREQUAL "WIDGETS")
      target_link_libraries(${donor} PRIVATE Qt6::Widgets)
    elseif(profile STREQUAL "GUI")
      target_link_libraries(${donor} PRIVATE Qt6::Gui)
    elseif(profile STREQUAL "CORE")
      target_link_libraries(${donor} PRIVATE Qt6::Core)
    endif()
    target_precompile_headers(${donor} PRIVATE ${KIV_PCH_${profile}})
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

function(_kiv_use_pch target profile kind)
  if(NOT KIV_PCH)
    return()
  endif()
  _kiv_pch_donor(donor ${profile} ${kind})
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# kiv_add_library(<name> SOURCES ... [DEPS ...] [QT])
#   One static library per subsystem folder, named kiv_<folder>. The include root is src/,
#   so units are included as "platform/rtl/SysUtils.h", "core/uERPSprache.h" and so on.
function(kiv_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_compile_definitions(${name} PUBLIC KIV_VERSION="${PROJECT_VERSION}")
  _kiv_pch_profile(profile ${A_DEPS})
  _kiv_use_pch(${name} ${profile} LIB)
endfunction()

# Suites that start slow peers (a stand-in server, a JVM, Python checkers, the program itself) are
# named so: "...E2e", "...Peer(s)", "...Strasse(n)". Their ctest label is "<area>-peer" (one label:
# the discovery cannot carry a list), so "ctest -LE peer" leaves them out while iterating and
# "ctest -L <area>" still finds them; CI runs everything.
set(KIV_PEER_TESTS "*E2e*:*Peer*:*Strasse*")

# How ctest runs the cases of a test program:
#  - one process per suite ("<Suite>.*"), for the programs under the folders of KIV_SUITE_PROCESS
#    (paths under tests/, set in tests/CMakeLists.txt): the cases of a suite run in one process in
#    a shuffled order with a fixed seed (KIV_GTEST_SEED), each with fresh folders and its
#    environment put back (tests/common/kivTestMain.cpp). A test program costs about 175 ms to
#    start, more than most cases take. Cases that cannot share a process (state of Qt or of the
#    process that cannot be reset, a real mouse, exit codes) are listed with ALONE and keep one
#    each, labelled "alone";
#  - one process per case elsewhere, as gtest_discover_tests makes them.
set(KIV_GTEST_SEED 116 CACHE STRING "Seed of the shuffled case order when the cases of a suite share a process")

# kiv_test_timeout(<var> <seconds>)
#   The time limit of a test entry: <seconds> in the usual tree, KIV_TEST_TIMEOUT_FACTOR times as
#   long where every program runs slower (the sanitizer tree, see the top-level CMakeLists).
function(kiv_test_timeout out seconds)
  math(EXPR t "${seconds} * ${KIV_TEST_TIMEOUT_FACTOR}")
  set(${out} ${t} PARENT_SCOPE)
endfunction()

# kiv_add_gtest(<name> LABEL <label> SOURCES ... DEPS ... [PEER <gtest filter> | PEER "*"] [ALONE <gtest filter>])
#   One GoogleTest executable per library; every test runs headless in its own sandboxed HOME.
#   PEER adds cases that start peers under other names (a GoogleTest filter such as
#   "Saxon*:Road.*"); "*" labels every case of the executable. ALONE names the cases that need a
#   process of their own (say why beside the call).
function(kiv_add_gtest name)
  cmake_parse_arguments(A "" "LABEL;PEER;ALONE" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} "${PROJECT_SOURCE_DIR}/tests/common/kivTestMain.cpp")
  target_compile_options(${name} PRIVATE ${KIV_TEST_OPT})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest Qt6::Widgets)
  _kiv_use_pch(${name} TEST EXE)
  set(peer "${KIV_PEER_TESTS}")
  if(A_PEER AND NOT A_PEER STREQUAL "*")
    string(APPEND peer ":${A_PEER}")
  endif()
  file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  # Per case, as ctest's usual limit (scripts/test) in this tree.
  kiv_test_timeout(timeout 600)
  set(per_suite FALSE)
  foreach(dir IN LISTS KIV_SUITE_PROCESS)
    if(here STREQUAL dir OR here MATCHES "^${dir}/")
      set(per_suite TRUE)
    endif()
  endforeach()
  if(per_suite)
    if(A_PEER STREQUAL "*")
      set(peer "*")
    endif()
    set(entries "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" "-DEXE=$<TARGET_FILE:${name}>" "-DOUT=${entries}" "-DLABEL=${A_LABEL}"
        "-DPEER=${peer}" "-DALONE=${A_ALONE}" "-DSEED=${KIV_GTEST_SEED}" "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
        "-DTIMEOUT_FACTOR=${KIV_TEST_TIMEOUT_FACTOR}"
        -P "${PROJECT_SOURCE_DIR}/cmake/KivGtestSuites.cmake"
      VERBATIM)
    set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(WRITE "${include}"
      "if(EXISTS [==[${entries}]==])\n  include([==[${entries}]==])\nelse()\n"
      "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
  elseif(A_PEER STREQUAL "*")
    gtest_discover_tests(${name}
      PROPERTIES LABELS "${A_LABEL}-peer" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT ${timeout} DISCOVERY_TIMEOUT 60)
  elseif(peer)
    gtest_discover_tests(${name} TEST_FILTER "${peer}" TEST_LIST ${name}_PEER_TESTS
      PROPERTIES LABELS "${A_LABEL}-peer" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT ${timeout} DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${name} TEST_FILTER "-${peer}"
      PROPERTIES LABELS "${A_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT ${timeout} DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name}
      PROPERTIES LABELS "${A_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT ${timeout} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# --- Builds that a second checkout can take from the compiler cache ------------------------------
# ccache finds a unit built in another checkout only when the command line and the text it hashes
# hold no path of this checkout. Two things put one there, and kiv_finish_targets (called once at
# the end of the top-level CMakeLists) removes them from every target of the tree:
#  - CMake writes its unity batches with absolute #include paths, so ccache's direct mode (which
#    hashes the batch text) never hit in another folder and every unit had to be preprocessed.
#    The batches are written here instead, with paths relative to the batch folder.
#  - Test programs get folders and programs of the build as macros (-DKIV_SERVER_BINARY="...").
#    With a precompiled header ccache hashes every -D, so each unit of such a program missed,
#    whether it used the macro or not. Those macros now reach only the units that use them, from
#    a generated header; a unit that compiles the path in cannot be shared between checkouts.
set(KIV_UNITY_DIR "${PROJECT_BINARY_DIR}/kiv-unity")
file(RELATIVE_PATH _kiv_unity_to_root "${KIV_UNITY_DIR}" "${PROJECT_SOURCE_DIR}")
# __FILE__ of a batched source keeps naming it relative to the checkout, with or without ccache
# (which hands the compiler paths relative to the build folder). Later maps take precedence.
add_compile_options("-fmacro-prefix-map=${KIV_UNITY_DIR}/${_kiv_unity_to_root}/="
  "-fmacro-prefix-map=kiv-unity/${_kiv_unity_to_root}/=")

function(_kiv_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# Upper-case identifiers a file and the project headers it includes (by quoted #include, found
# beside it or in the target's include folders) mention.
function(_kiv_file_macros out file)
  # Where a quoted #include is looked up depends on the target's include folders
  # (_kiv_scan_dirs, set by the caller), so the memo is per set of folders.
  set(key "KIV_MACROS_${_kiv_scan_key}_${file}")
  get_property(done GLOBAL PROPERTY "${key}" SET)
  if(done)
    get_property(v GLOBAL PROPERTY "${key}")
    set(${out} "${v}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "${key}" "")
  file(READ "${file}" text)
  string(REGEX MATCHALL "[A-Z][A-Z0-9_]+" ids "${text}")
  list(REMOVE_DUPLICATES ids)
  string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" incs "${text}")
  get_filename_component(here "${file}" DIRECTORY)
  foreach(inc IN LISTS incs)
    string(REGEX REPLACE ".*\"([^\"]+)\"" "\\1" inc "${inc}")
    foreach(base "${here}" ${_kiv_scan_dirs})
      if(EXISTS "${base}/${inc}" AND NOT IS_DIRECTORY "${base}/${inc}")
        get_filename_component(found "${base}/${inc}" ABSOLUTE)
        file(SIZE "${found}" bytes)
        # Large generated tables hold no macro of ours and take long to scan.
        if(bytes LESS 1000000)
          _kiv_file_macros(sub "${found}")
          list(APPEND ids ${sub})
        endif()
        break()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES ids)
  set_property(GLOBAL PROPERTY "${key}" "${ids}")
  set(${out} "${ids}" PARENT_SCOPE)
endfunction()

function(_kiv_finish_target tgt)
  get_target_property(srcdir ${tgt} SOURCE_DIR)
  get_target_property(sources ${tgt} SOURCES)
  set(abs_sources)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\$<" OR IS_ABSOLUTE "${s}")
      list(APPEND abs_sources "${s}")
    else()
      list(APPEND abs_sources "${srcdir}/${s}")
    endif()
  endforeach()

  # Definitions naming a folder or program of this checkout or build.
  get_target_property(defs ${tgt} COMPILE_DEFINITIONS)
  set(kept)
  set(moved)
  set(moved_names)
  if(defs)
    foreach(d IN LISTS defs)
      string(FIND "${d}" "${PROJECT_SOURCE_DIR}" in_src)
      string(FIND "${d}" "${PROJECT_BINARY_DIR}" in_bin)
      if(d MATCHES "^[A-Za-z_][A-Za-z0-9_]*=" AND
         (in_src GREATER -1 OR in_bin GREATER -1 OR d MATCHES "\\$<TARGET_(FILE|LINKER_FILE|SONAME_FILE|PROPERTY)"))
        list(APPEND moved "${d}")
        string(REGEX REPLACE "=.*" "" n "${d}")
        list(APPEND moved_names ${n})
      else()
        list(APPEND kept "${d}")
      endif()
    endforeach()
  endif()
  set(users)
  if(moved)
    # The folders a quoted #include is searched in: the target's own and those its libraries give.
    get_target_property(dirs ${tgt} INCLUDE_DIRECTORIES)
    get_target_property(libs ${tgt} LINK_LIBRARIES)
    if(NOT libs)
      set(libs)
    endif()
    _kiv_link_closure(closure ${libs})
    foreach(lib IN LISTS closure)
      get_target_property(more ${lib} INTERFACE_INCLUDE_DIRECTORIES)
      if(more)
        list(APPEND dirs ${more})
      endif()
    endforeach()
    set(_kiv_scan_dirs)
    foreach(d IN LISTS dirs)
      if(d MATCHES "^\\$<BUILD_INTERFACE:([^$]*)>$")
        set(d "${CMAKE_MATCH_1}")
      endif()
      # Only the project's own folders: system headers use no macro of ours.
      string(FIND "${d}" "${PROJECT_SOURCE_DIR}/" in_src)
      string(FIND "${d}" "${PROJECT_BINARY_DIR}/" in_bin)
      if(NOT d MATCHES "\\$<" AND (in_src EQUAL 0 OR in_bin EQUAL 0))
        list(APPEND _kiv_scan_dirs "${d}")
      endif()
    endforeach()
    list(APPEND _kiv_scan_dirs "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
    list(REMOVE_DUPLICATES _kiv_scan_dirs)
    string(MD5 _kiv_scan_key "${_kiv_scan_dirs}")
    # The values go into a data file read at run time; the header the batches include names the
    # macros only, so it reads the same in every checkout and ccache hits across clones.
    set(header "${PROJECT_BINARY_DIR}/kiv-pfade/${tgt}.h")
    set(content "// Folders and programs of this build for ${tgt}; written by cmake/KivHelpers.cmake.\n#pragma once\n#include \"kivPfade.h\"\n")
    set(data "")
    foreach(d IN LISTS moved)
      string(REGEX REPLACE "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" "\\1" n "${d}")
      string(REGEX REPLACE "^([A-Za-z_][A-Za-z0-9_]*)=\"?([^\"]*)\"?$" "\\2" v "${d}")
      string(APPEND content "#define ${n} (::kivPfade::Text(\"${tgt}\", \"${n}\"))\n")
      string(APPEND data "${n}=${v}\n")
    endforeach()
    _kiv_write_if_changed("${header}" "${content}")
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/kiv-pfade/${tgt}.txt" CONTENT "${data}" TARGET ${tgt})
    configure_file("${PROJECT_SOURCE_DIR}/cmake/kivPfade.h" "${PROJECT_BINARY_DIR}/kiv-pfade/kivPfade.h" COPYONLY)
    set_property(TARGET ${tgt} PROPERTY COMPILE_DEFINITIONS "${kept}")
    foreach(s IN LISTS abs_sources)
      if(s MATCHES "\\$<" OR NOT EXISTS "${s}")
        continue()
      endif()
      _kiv_file_macros(ids "${s}")
      foreach(n IN LISTS moved_names)
        if(n IN_LIST ids)
          list(APPEND users "${s}")
          break()
        endif()
      endforeach()
    endforeach()
  endif()

  get_property(batched GLOBAL PROPERTY KIV_BATCHED_TARGETS)
  if(NOT tgt IN_LIST batched)
    foreach(s IN LISTS users)
      set_property(SOURCE "${s}" TARGET_DIRECTORY ${tgt} APPEND PROPERTY COMPILE_DEFINITIONS ${moved})
    endforeach()
    return()
  endif()

  # Sources another target of the folder compiles on its own must stay compiled there.
  get_directory_property(dir_targets DIRECTORY "${srcdir}" BUILDSYSTEM_TARGETS)
  get_property(mine GLOBAL PROPERTY "KIV_BATCHED_SOURCES_${srcdir}")
  set(foreign)
  foreach(other IN LISTS dir_targets)
    if(NOT other IN_LIST batched)
      get_target_property(os ${other} SOURCES)
      if(os)
        foreach(s IN LISTS os)
          if(NOT IS_ABSOLUTE "${s}")
            set(s "${srcdir}/${s}")
          endif()
          list(APPEND foreign "${s}")
        endforeach()
      endif()
    endif()
  endforeach()

  set(batchable)
  foreach(s IN LISTS abs_sources)
    set(skip FALSE)
    if(s MATCHES "\\$<" OR NOT s MATCHES "\\.(cpp|cc|cxx|C|c\\+\\+)$" OR s IN_LIST foreign)
      set(skip TRUE)
    endif()
    foreach(p HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_property(v SOURCE "${s}" TARGET_DIRECTORY ${tgt} PROPERTY ${p})
      # A sibling target of the folder batched this source already (kivTestMain.cpp).
      if(v AND NOT (p STREQUAL "HEADER_FILE_ONLY" AND s IN_LIST mine))
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      if(s IN_LIST users)
        set_property(SOURCE "${s}" TARGET_DIRECTORY ${tgt} APPEND PROPERTY COMPILE_DEFINITIONS ${moved})
      endif()
    else()
      list(APPEND batchable "${s}")
    endif()
  endforeach()

  # Batches as CMake's own unity build makes them (sources in order, UNITY_BUILD_BATCH_SIZE each),
  # but the users of the paths in batches of their own: only those can differ between checkouts.
  get_target_property(size ${tgt} UNITY_BUILD_BATCH_SIZE)
  if(NOT size)
    set(size 8)
  endif()
  set(plain)
  set(with_paths)
  foreach(s IN LISTS batchable)
    if(s IN_LIST users)
      list(APPEND with_paths "${s}")
    else()
      list(APPEND plain "${s}")
    endif()
  endforeach()
  set(batches)
  set(n 0)
  foreach(kind plain with_paths)
    set(todo ${${kind}})
    while(todo)
      set(content "// Unity batch of ${tgt}; written by cmake/KivHelpers.cmake.\n")
      if(kind STREQUAL "with_paths")
        file(RELATIVE_PATH rel "${KIV_UNITY_DIR}" "${header}")
        string(APPEND content "#include \"${rel}\"\n")
      endif()
      set(i 0)
      while(todo AND i LESS size)
        list(POP_FRONT todo s)
        file(RELATIVE_PATH rel "${KIV_UNITY_DIR}" "${s}")
        string(APPEND content "#include \"${rel}\"\n")
        set_property(SOURCE "${s}" TARGET_DIRECTORY ${tgt} PROPERTY HEADER_FILE_ONLY ON)
        set_property(GLOBAL APPEND PROPERTY "KIV_BATCHED_SOURCES_${srcdir}" "${s}")
        math(EXPR i "${i} + 1")
      endwhile()
      set(batch "${KIV_UNITY_DIR}/${tgt}_${n}.cpp")
      _kiv_write_if_changed("${batch}" "${content}")
      list(APPEND batches "${batch}")
      math(EXPR n "${n} + 1")
    endwhile()
  endforeach()
  if(NOT batches)
    return()
  endif()
  set_property(TARGET ${tgt} PROPERTY UNITY_BUILD OFF)
  target_sources(${tgt} PRIVATE ${batches})
  set_property(SOURCE ${batches} TARGET_DIRECTORY ${tgt} PROPERTY SKIP_AUTOMOC ON)
endfunction()

function(_kiv_collect_targets out dir)
  get_directory_property(ts DIRECTORY "${dir}" BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS ts)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_directory_property(subs DIRECTORY "${dir}" SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    _kiv_collect_targets(more "${sub}")
    list(APPEND found ${more})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Every compiled target of the tree, also those made with add_executable/add_library directly.
function(kiv_finish_targets)
  _kiv_collect_targets(targets "${PROJECT_SOURCE_DIR}")
  set(batched)
  foreach(t IN LISTS targets)
    get_target_property(unity ${t} UNITY_BUILD)
    if(unity)
      list(APPEND batched ${t})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY KIV_BATCHED_TARGETS "${batched}")
  foreach(t IN LISTS targets)
    _kiv_finish_target(${t})
  endforeach()
endfunction()
