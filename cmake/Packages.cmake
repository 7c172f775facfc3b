# SPDX-License-Identifier: MIT
# What the build looks for, with the Debian package that brings each, as
# packages.txt lists them (or the list that TARVELO3_PACKAGES_LIST names), so
# that a message for what is missing names what to install.

# tarvelo3_package_of(result NAME) sets `result` to the package that brings
# NAME, a package for find_package or a program.
function(tarvelo3_package_of result name)
  set(list ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packages.txt)
  if(TARVELO3_PACKAGES_LIST)
    set(list ${TARVELO3_PACKAGES_LIST})
  endif()
  file(STRINGS ${list} lines REGEX "^[^# ]+ +[^ ]+ +[^ ]+")
  foreach(line IN LISTS lines)
    string(REGEX MATCHALL "[^ ]+" fields "${line}")
    list(GET fields 1 package)
    list(GET fields 2 names)
    string(REPLACE "," ";" names "${names}")
    if(name IN_LIST names)
      set(${result} ${package} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${list} names no package that brings ${name}")
endfunction()

# tarvelo3_missing_programs(result PROGRAM ...) sets `result` to the packages
# that bring the programs not found. Each program is looked up again at
# every configure, so that one removed since the last leaves its tests out,
# with the reason.
function(tarvelo3_missing_programs result)
  set(missing)
  foreach(program ${ARGN})
    unset(TARVELO3_PROGRAM_${program} CACHE)
    find_program(TARVELO3_PROGRAM_${program} ${program})
    if(NOT TARVELO3_PROGRAM_${program})
      tarvelo3_package_of(package ${program})
      list(APPEND missing ${package})
    endif()
  endforeach()
  set(${result} ${missing} PARENT_SCOPE)
endfunction()

# tarvelo3_missing_test_dependencies(result) sets `result` to the packages
# missing of what every test needs: GoogleTest, Xlib with its XTEST and
# DAMAGE extensions, libpng, and a virtual X server. What only some tests
# need (a window manager, valgrind) leaves just those out where it is
# missing: see tests/CMakeLists.txt.
function(tarvelo3_missing_test_dependencies result)
  find_package(GTest QUIET)
  find_package(X11 QUIET)
  find_package(PNG QUIET)
  set(missing)
  foreach(name GTest X11 X11_Xtst X11_Xdamage PNG)
    if(NOT ${name}_FOUND)
      tarvelo3_package_of(package ${name})
      list(APPEND missing ${package})
    endif()
  endforeach()
  tarvelo3_missing_programs(programs Xvfb)
  set(${result} ${missing} ${programs} PARENT_SCOPE)
endfunction()
