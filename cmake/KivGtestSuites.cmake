# Run after a test program is linked (cmake -P): lists its cases and writes the ctest entries,
# one per suite, so the cases of a suite share one process instead of paying a process start
# each. Called by kiv_add_gtest (cmake/KivHelpers.cmake), which passes:
#   EXE     the test program          OUT    the file of ctest entries to write
#   LABEL   the area label            PEER   gtest filter of the cases that start peers ("*": all)
#   ALONE   gtest filter of the cases that keep a process of their own
#   SEED    the fixed seed of the shuffled order
#   WORKDIR the working folder of the entries
# A suite whose cases are partly peer cases gives two entries, "<Suite>.*" and "<Suite>.*:peer";
# a case of ALONE is an entry of its own, named "<Suite>.<Case>" as before, labelled "alone".
cmake_minimum_required(VERSION 3.20)

# A gtest filter ("A*:B.c") as one regular expression over "Suite.Case".
function(_kiv_filter_regex out filter)
  if(filter STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE ":" ";" parts "${filter}")
  set(alts)
  foreach(p IN LISTS parts)
    string(REGEX REPLACE "([][+.()^$|\\\\{}])" "\\\\\\1" p "${p}")
    string(REPLACE "*" ".*" p "${p}")
    string(REPLACE "?" "." p "${p}")
    list(APPEND alts "${p}")
  endforeach()
  list(JOIN alts "|" re)
  set(${out} "^(${re})$" PARENT_SCOPE)
endfunction()

set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${EXE}" --gtest_list_tests OUTPUT_VARIABLE listing ERROR_VARIABLE err
  RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}): ${err}")
endif()

if(PEER STREQUAL "*")
  set(peer_re "^.*$")
else()
  _kiv_filter_regex(peer_re "${PEER}")
endif()
_kiv_filter_regex(alone_re "${ALONE}")

# Suites in the program's order, with their cases sorted into kinds.
set(suites)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(all_${suite})
    set(peer_${suite})
    set(plain_${suite})
    set(alone_${suite})
  elseif(line MATCHES "^  ([^ ]+)$")
    set(case "${CMAKE_MATCH_1}")
    set(full "${suite}.${case}")
    if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      continue()
    endif()
    list(APPEND all_${suite} "${full}")
    if(alone_re AND full MATCHES "${alone_re}")
      list(APPEND alone_${suite} "${full}")
    elseif(peer_re AND full MATCHES "${peer_re}")
      list(APPEND peer_${suite} "${full}")
    else()
      list(APPEND plain_${suite} "${full}")
    endif()
  endif()
endforeach()

set(args "--gtest_shuffle --gtest_random_seed=${SEED}")
set(content "# Written by cmake/KivGtestSuites.cmake from ${EXE} --gtest_list_tests.\n")
set(count 0)
# ctest quotes: backslashes and quotes of a name or filter escaped.
macro(_kiv_entry name filter labels n)
  # A whole suite may take long: the usual 10 minutes, and a minute per case beyond ten.
  set(timeout 600)
  if(${n} GREATER 10)
    math(EXPR timeout "600 + 60 * (${n} - 10)")
  endif()
  # Outside programs (a JVM, Chromium, dovecot) come out five to six times slower than on a quiet
  # machine at a load of 30 to 60; a peer suite of 110 s quiet took over 600 s there.
  if("${labels}" MATCHES "-peer")
    math(EXPR timeout "${timeout} * 2")
  endif()
  string(APPEND content
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==] ${args})\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${labels}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen"
    " WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${timeout})\n")
  math(EXPR count "${count} + 1")
endmacro()

foreach(suite IN LISTS suites)
  list(LENGTH all_${suite} n_all)
  list(LENGTH plain_${suite} n_plain)
  list(LENGTH peer_${suite} n_peer)
  foreach(kind plain peer)
    set(n ${n_${kind}})
    if(n EQUAL 0)
      continue()
    endif()
    if(kind STREQUAL "peer")
      set(labels "${LABEL}-peer")
    else()
      set(labels "${LABEL}")
    endif()
    if(n EQUAL n_all)
      set(filter "${suite}.*")
    else()
      list(JOIN ${kind}_${suite} ":" filter)
    endif()
    if(kind STREQUAL "peer" AND NOT n EQUAL n_all)
      set(name "${suite}.*:peer")
    else()
      set(name "${suite}.*")
    endif()
    _kiv_entry("${name}" "${filter}" "${labels}" ${n})
  endforeach()
  foreach(full IN LISTS alone_${suite})
    if(peer_re AND full MATCHES "${peer_re}")
      set(labels "${LABEL}-peer;alone")
    else()
      set(labels "${LABEL};alone")
    endif()
    _kiv_entry("${full}" "${full}" "${labels}" 1)
  endforeach()
endforeach()

file(WRITE "${OUT}" "${content}")
