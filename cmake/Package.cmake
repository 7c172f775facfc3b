# SPDX-License-Identifier: MIT
# A Debian package of what is installed, its dependencies read off the
# executable by dpkg-shlibdeps, its binary stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelo3)
set(CPACK_PACKAGE_VENDOR "The Tarvelo3 developers")
set(CPACK_PACKAGE_CONTACT "${TARVELO3_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "green square under a black grid, drawn with OpenGL")
set(CPACK_PACKAGE_DESCRIPTION
    "This program opens one window and draws a filled green square under a\nblack 10 x 10 grid on white, with OpenGL through GLUT. Resizing the\nwindow never distorts the scene.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Its folders as Debian's are, whatever the umask of whoever builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Cross-built for another Debian architecture (x11/DebianCross.cmake), the
# package is of that architecture, and its dependencies are read off the
# executable against that architecture's packages, which CPack cannot do by
# itself: TARVELO3_FOREIGN_PACKAGES holds them unpacked, each with its
# control files, as debian/PACKAGE/ (scripts/build-arm.sh lays it out).
if(CMAKE_CROSSCOMPILING AND TARVELO3_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARVELO3_DEBIAN_ARCH})
  set(TARVELO3_FOREIGN_PACKAGES "" CACHE PATH
      "The ${TARVELO3_DEBIAN_ARCH} packages unpacked, to read the package's dependencies against")
  set(CPACK_TARVELO3_FOREIGN_PACKAGES ${TARVELO3_FOREIGN_PACKAGES})
  set(CPACK_TARVELO3_EXECUTABLE ${PROJECT_BINARY_DIR}/Tarvelo3)
endif()
# Without dpkg-shlibdeps or file, CPack would make a package that declares
# no dependencies; this check stops it first.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageChecks.cmake)
include(CPack)
