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
# Without dpkg-shlibdeps or file, CPack would make a package that declares
# no dependencies; this check stops it first.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageChecks.cmake)
include(CPack)
