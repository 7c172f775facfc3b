# SPDX-License-Identifier: MIT
# Read by cpack for each generator it runs. A Debian package's dependencies
# come from dpkg-shlibdeps, which CPack runs only where it finds both it and
# file; missing either, it would quietly make a package that cannot start.
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CMAKE_CURRENT_LIST_DIR}/MissingPrograms.cmake)
  tarvelo3_missing_programs(missing dpkg-shlibdeps dpkg-dev file file)
  if(missing)
    string(REPLACE ";" " " missing "${missing}")
    message(FATAL_ERROR "Cannot read the package's dependencies without dpkg-shlibdeps "
                        "and file: install the Debian packages ${missing}")
  endif()
endif()
