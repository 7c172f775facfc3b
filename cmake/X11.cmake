# SPDX-License-Identifier: MIT
# Where the window system is X11: x11/IdentificaJanela.cpp gives the window
# its class, its icon and its owner before freeglut first maps it, through a
# definition of XMapWindow of the program's own. The icon's pixels are made
# into C array elements when building, from the same PNGs that are installed.
find_package(X11 REQUIRED)

# The first python3 on the PATH that has Pillow: the system's, where another
# Python without it (a pyenv's, a virtual environment's) comes first.
if(NOT TARVELO3_PYTHON)
  set(path "$ENV{PATH}")
  string(REPLACE ":" ";" path "${path}")
  foreach(dir IN LISTS path)
    if(NOT TARVELO3_PYTHON AND EXISTS "${dir}/python3")
      execute_process(COMMAND "${dir}/python3" -c "import PIL"
                      RESULT_VARIABLE no_pillow OUTPUT_QUIET ERROR_QUIET)
      if(NOT no_pillow)
        set(TARVELO3_PYTHON "${dir}/python3" CACHE FILEPATH "A Python 3 with Pillow")
      endif()
    endif()
  endforeach()
endif()
if(NOT TARVELO3_PYTHON)
  message(FATAL_ERROR "Building the window icon into the program needs Python 3 with Pillow: "
                      "install the Debian package python3-pil")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Icons.cmake)

# The window icon's sizes, from the PNGs of each.
tarvelo3_icon_pngs(icon_pngs 16 22 24 32 48 64 128)

set(x11 ${PROJECT_SOURCE_DIR}/x11)
set(pixels ${PROJECT_BINARY_DIR}/x11/icone_x11.inc)
add_custom_command(OUTPUT ${pixels}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/x11
  COMMAND ${TARVELO3_PYTHON} ${x11}/icon_pixels.py ${pixels} ${icon_pngs}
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
