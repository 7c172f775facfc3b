# SPDX-License-Identifier: MIT
# Where the window system is X11: x11/IdentificaJanela.cpp gives the window
# its class, its icon and its owner before freeglut first maps it, through a
# definition of XMapWindow of the program's own. The icon's pixels are made
# into C array elements when building, from the same PNGs that are installed.
find_package(X11 REQUIRED)

# Python 3 with Pillow makes the icon's pixels. Where no interpreter is
# named (-DPython3_EXECUTABLE=...), the first python3 on the PATH that can
# import Pillow is taken: the system's, where another Python without it (a
# pyenv's, a virtual environment's) comes first. (A CMake older than 3.25
# has no VALIDATOR, takes the first python3, and the check below tries it.)
function(tarvelo3_has_pillow result python)
  execute_process(COMMAND ${python} -c "import PIL" RESULT_VARIABLE failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
if(NOT Python3_EXECUTABLE)
  find_program(TARVELO3_PYTHON_WITH_PILLOW python3 VALIDATOR tarvelo3_has_pillow)
  if(TARVELO3_PYTHON_WITH_PILLOW)
    set(Python3_EXECUTABLE ${TARVELO3_PYTHON_WITH_PILLOW})
  endif()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(has_pillow TRUE)
tarvelo3_has_pillow(has_pillow ${Python3_EXECUTABLE})
if(NOT has_pillow)
  message(FATAL_ERROR "Building the window icon into the program needs Python 3 with Pillow, "
                      "which ${Python3_EXECUTABLE} cannot import: install the Debian package "
                      "python3-pil")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Icons.cmake)

# The window icon's sizes, from the PNGs of each.
tarvelo3_icon_pngs(icon_pngs ${TARVELO3_WINDOW_ICON_SIZES})

set(x11 ${PROJECT_SOURCE_DIR}/x11)
set(pixels ${PROJECT_BINARY_DIR}/x11/icone_x11.inc)
add_custom_command(OUTPUT ${pixels}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/x11
  COMMAND Python3::Interpreter ${x11}/icon_pixels.py ${pixels} ${icon_pngs}
  DEPENDS ${x11}/icon_pixels.py ${icon_pngs}
  COMMENT "Building the window icon's pixels")

# Linked into the program, whose definition of XMapWindow then stands before
# Xlib's for freeglut's library: the linker exports it from the executable,
# as freeglut refers to it; dlsym finds Xlib's own.
add_library(tarvelo3_x11 OBJECT ${x11}/IdentificaJanela.cpp ${pixels})
target_include_directories(tarvelo3_x11 PRIVATE ${PROJECT_BINARY_DIR}/x11)
target_compile_features(tarvelo3_x11 PRIVATE cxx_std_11)
target_link_libraries(tarvelo3_x11 PUBLIC X11::X11 ${CMAKE_DL_LIBS})
tarvelo3_build_options(tarvelo3_x11)
