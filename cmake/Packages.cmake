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

# find_program's validator for tarvelo3_python_with: sets `result` false
# unless the Python given can import the module named in tarvelo3_module.
function(tarvelo3_python_can_import result python)
  execute_process(COMMAND ${python} -c "import ${tarvelo3_module}" RESULT_VARIABLE failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# tarvelo3_find_python_with(result MODULE) sets `result` to a Python 3 that
# can import MODULE: Python3_EXECUTABLE, where it is given and can; else the
# first python3 on the PATH that can, the system's where another Python
# without it (a pyenv's, a virtual environment's) comes first (a CMake older
# than 3.25 has no VALIDATOR, and takes the first); empty if none can.
function(tarvelo3_find_python_with result module)
  set(tarvelo3_module ${module})
  set(python ${Python3_EXECUTABLE})
  if(NOT python)
    find_program(TARVELO3_PYTHON_WITH_${module} python3 VALIDATOR tarvelo3_python_can_import)
    set(python ${TARVELO3_PYTHON_WITH_${module}})
  endif()
  set(can FALSE)
  if(python)
    set(can TRUE)
    tarvelo3_python_can_import(can ${python})
  endif()
  if(NOT can)
    set(python "")
  endif()
  set(${result} ${python} PARENT_SCOPE)
endfunction()

# tarvelo3_python_with(result MODULE) is tarvelo3_find_python_with, and
# stops, naming the package that brings MODULE, where no Python can import
# it.
function(tarvelo3_python_with result module)
  tarvelo3_find_python_with(python ${module})
  if(NOT python)
    tarvelo3_package_of(package ${module})
    if(Python3_EXECUTABLE)
      set(which ", which ${Python3_EXECUTABLE} cannot import")
    endif()
    message(FATAL_ERROR "This build needs Python 3 with ${module}${which}: install the Debian "
                        "package ${package}")
  endif()
  set(${result} ${python} PARENT_SCOPE)
endfunction()

# tarvelo3_require([LIBRARIES NAME ...] [PROGRAMS NAME ...]
# [PYTHON_MODULES NAME ...]) stops, naming at once every Debian package that
# brings what is missing, unless find_package finds each library named
# (OpenGL, GLU, with OpenGL, or GLUT), find_program each program, and a
# Python 3 can import each module. A machine with only a compiler and CMake
# then hears all that it needs in one configure, rather than one more each
# time, or CMake's own "Could NOT find".
function(tarvelo3_require)
  cmake_parse_arguments(PARSE_ARGV 0 required "" "" "LIBRARIES;PROGRAMS;PYTHON_MODULES")
  set(missing)
  foreach(name ${required_LIBRARIES})
    if(name STREQUAL "GLU")
      find_package(OpenGL QUIET)
      set(found ${OPENGL_GLU_FOUND})
    else()
      find_package(${name} QUIET)
      string(TOUPPER ${name} upper)
      set(found FALSE)
      if(${name}_FOUND OR ${upper}_FOUND)
        set(found TRUE)
      endif()
    endif()
    if(NOT found)
      tarvelo3_package_of(package ${name})
      list(APPEND missing ${package})
    endif()
  endforeach()
  tarvelo3_missing_programs(programs ${required_PROGRAMS})
  list(APPEND missing ${programs})
  foreach(module ${required_PYTHON_MODULES})
    tarvelo3_find_python_with(python ${module})
    if(NOT python)
      tarvelo3_package_of(package ${module})
      list(APPEND missing ${package})
    endif()
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    string(REPLACE ";" " " missing "${missing}")
    set(needed ${required_LIBRARIES} ${required_PROGRAMS})
    foreach(module ${required_PYTHON_MODULES})
      list(APPEND needed "Python's ${module}")
    endforeach()
    string(REPLACE ";" ", " needed "${needed}")
    message(FATAL_ERROR "Tarvelo3 needs ${needed}, and some are missing: install the Debian "
                        "packages ${missing} (sudo apt-get install ${missing}), or run "
                        "scripts/run.sh, which installs them")
  endif()
endfunction()

# tarvelo3_missing_programs(result PROGRAM ...) sets `result` to the packages
# that bring the programs not found; each one found is at
# TARVELO3_PROGRAM_<PROGRAM>. Each program is looked up again at every
# configure, so that one removed since the last leaves its tests out, with
# the reason.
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
