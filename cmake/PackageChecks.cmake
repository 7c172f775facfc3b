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

# A package for another architecture: dpkg-shlibdeps reads its dependencies
# off the executable, finding each library it needs, and the symbols or
# shlibs file that says which package and version bring it, among that
# architecture's packages unpacked as debian/PACKAGE/, as it does in a
# Debian source tree.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND
   CPACK_TARVELO3_FOREIGN_PACKAGES)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
            dpkg-shlibdeps -O -e${CPACK_TARVELO3_EXECUTABLE}
    WORKING_DIRECTORY ${CPACK_TARVELO3_FOREIGN_PACKAGES}
    OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE failed)
  if(failed OR NOT substvars MATCHES "^shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps could not read the dependencies of "
                        "${CPACK_TARVELO3_EXECUTABLE}: ${errors}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
