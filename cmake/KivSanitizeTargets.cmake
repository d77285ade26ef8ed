# A sanitizer for chosen targets only: configure a build tree with the options of the usual tree and
#   -DCMAKE_PROJECT_INCLUDE=<checkout>/cmake/KivSanitizeTargets.cmake
#   -DKIV_SANITIZE_TARGETS="a;b" -DKIV_SANITIZE_WITH=thread        (or address,undefined)
# The named targets compile with -fsanitize=<KIV_SANITIZE_WITH> and without the shared precompiled
# header (built without it, so it does not fit); every program links the run-time. The other
# targets keep the usual flags, so the compiler cache of an ordinary build serves them and only the
# code under test is compiled anew (a whole tree with -DKIV_SANITIZE=ON is a cold build of
# everything). Code outside the named targets, Qt's too, runs unobserved: ASan and UBSan check
# none of its own accesses, and ThreadSanitizer does not see a hand-over it makes through its own
# atomics, so a race report must be read against the code before it counts.
if(NOT KIV_SANITIZE_TARGETS OR NOT KIV_SANITIZE_WITH)
  message(FATAL_ERROR "KivSanitizeTargets.cmake: set KIV_SANITIZE_TARGETS and KIV_SANITIZE_WITH")
endif()
if(KIV_SANITIZE)
  message(FATAL_ERROR "KivSanitizeTargets.cmake: not together with KIV_SANITIZE")
endif()
add_link_options(-fsanitize=${KIV_SANITIZE_WITH})

function(kiv_sanitize_targets)
  set(optionen -fsanitize=${KIV_SANITIZE_WITH} -fno-omit-frame-pointer)
  if(KIV_SANITIZE_WITH MATCHES "undefined")
    list(APPEND optionen -fno-sanitize-recover=undefined)
  endif()
  foreach(t IN LISTS KIV_SANITIZE_TARGETS)
    if(NOT TARGET ${t})
      message(FATAL_ERROR "KivSanitizeTargets.cmake: no target ${t}")
    endif()
    set_property(TARGET ${t} APPEND PROPERTY COMPILE_OPTIONS ${optionen})
    set_property(TARGET ${t} PROPERTY DISABLE_PRECOMPILE_HEADERS ON)
  endforeach()
  message(STATUS "-fsanitize=${KIV_SANITIZE_WITH} on: ${KIV_SANITIZE_TARGETS}")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kiv_sanitize_targets)
