# SPDX-License-Identifier: MIT
# What every test needs beyond the program's own build, each with the Debian
# package that brings it: GoogleTest, Xlib with its XTEST and DAMAGE
# extensions, libpng, and a virtual X server. What only some tests need (a
# window manager, valgrind) leaves just those out where it is missing: see
# tests/CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/MissingPrograms.cmake)

function(tarvelo3_missing_test_dependencies result)
  set(missing)
  find_package(GTest QUIET)
  find_package(X11 QUIET)
  find_package(PNG QUIET)
  foreach(found GTest_FOUND:libgtest-dev X11_FOUND:libx11-dev X11_Xtst_FOUND:libxtst-dev
                X11_Xdamage_FOUND:libxdamage-dev PNG_FOUND:libpng-dev)
    string(REPLACE ":" ";" found ${found})
    list(POP_FRONT found variable)
    if(NOT ${variable})
      list(APPEND missing ${found})
    endif()
  endforeach()
  tarvelo3_missing_programs(programs Xvfb xvfb)
  set(${result} ${missing} ${programs} PARENT_SCOPE)
endfunction()
