# SPDX-License-Identifier: MIT
# Read by cpack for each generator it runs. A Debian package's dependencies
# come from dpkg-shlibdeps, which CPack runs only where it finds both it and
# file; missing either, it would quietly make a package that cannot start.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool dpkg-shlibdeps:dpkg-dev file:file)
    string(REPLACE ":" ";" pair ${tool})
    list(GET pair 0 name)
    list(GET pair 1 package)
    find_program(found_${name} ${name})
    if(NOT found_${name})
      message(FATAL_ERROR
        "Cannot read the package's dependencies without ${name}: install the Debian package ${package}")
    endif()
  endforeach()
endif()
