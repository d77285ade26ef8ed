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
      target_compile_options(${donor} PRIVATE -fPIE)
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

# kiv_add_gtest(<name> LABEL <label> SOURCES ... DEPS ... [PEER <gtest filter> | PEER "*"])
#   One GoogleTest executable per library; every test runs headless in its own sandboxed HOME.
#   PEER adds cases that start peers under other names (a GoogleTest filter such as
#   "Saxon*:Road.*"); "*" labels every case of the executable.
function(kiv_add_gtest name)
  cmake_parse_arguments(A "" "LABEL;PEER" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} "${PROJECT_SOURCE_DIR}/tests/common/kivTestMain.cpp")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest Qt6::Widgets)
  _kiv_use_pch(${name} TEST EXE)
  set(peer "${KIV_PEER_TESTS}")
  if(A_PEER AND NOT A_PEER STREQUAL "*")
    string(APPEND peer ":${A_PEER}")
  endif()
  if(A_PEER STREQUAL "*")
    gtest_discover_tests(${name}
      PROPERTIES LABELS "${A_LABEL}-peer" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  elseif(peer)
    gtest_discover_tests(${name} TEST_FILTER "${peer}" TEST_LIST ${name}_PEER_TESTS
      PROPERTIES LABELS "${A_LABEL}-peer" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${name} TEST_FILTER "-${peer}"
      PROPERTIES LABELS "${A_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name}
      PROPERTIES LABELS "${A_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
