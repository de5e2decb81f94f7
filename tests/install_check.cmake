# Installs the build into a fresh prefix and checks that the program has what it looks
# for beside itself, and that the icons and the man page are in place.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(f bin/kova bin/kova.hlp bin/win.ini share/kova/icons/color.xpm share/kova/icons/gray.xpm
          share/kova/icons/mono.xpm share/man/man1/kova.1)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/kova" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "KOVA Version 1.00\n")
  message(FATAL_ERROR "the installed kova answers --version with ${rc}: ${version}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
