# ThreadSanitizer for chosen targets only: configure a build tree with
#   -DCMAKE_PROJECT_INCLUDE=<checkout>/cmake/KivTsanTargets.cmake -DKIV_TSAN_TARGETS="a;b"
# and the options of the usual tree. The named targets compile with -fsanitize=thread and without
# the shared precompiled header (built without it, so it does not fit); every program links the
# run-time. The other targets keep the usual flags, so the compiler cache of an ordinary build
# serves them and only the code under test is compiled anew. Code outside the named targets (Qt
# too) runs unobserved: its own accesses are not checked, and a hand-over it makes through its own
# atomics is not seen, so a report must be read against the code before it counts.
if(NOT KIV_TSAN_TARGETS)
  message(FATAL_ERROR "KivTsanTargets.cmake: set KIV_TSAN_TARGETS to the targets to instrument")
endif()
add_link_options(-fsanitize=thread)

function(kiv_tsan_instrumentieren)
  foreach(t IN LISTS KIV_TSAN_TARGETS)
    if(NOT TARGET ${t})
      message(FATAL_ERROR "KivTsanTargets.cmake: no target ${t}")
    endif()
    set_property(TARGET ${t} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=thread -fno-omit-frame-pointer)
    set_property(TARGET ${t} PROPERTY DISABLE_PRECOMPILE_HEADERS ON)
  endforeach()
  message(STATUS "ThreadSanitizer on: ${KIV_TSAN_TARGETS}")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kiv_tsan_instrumentieren)
