# SPDX-License-Identifier: MIT
# What is installed beside the program on a freedesktop system: its menu
# entry and AppStream metadata under one id, its icon at the sizes a desktop
# uses, and its manual page. (A Debian package adds its copyright and
# changelog from debian/.)
# The menu entry starts the program by its absolute path, so that a menu finds
# it in any prefix without a PATH of its own. The path is that of the install
# itself (a `cmake --install --prefix` or a package's prefix), so the entry is
# written when it is installed, straight into the install (see there).
# Its folder is made first as every installed folder is, with the install's
# folder permissions rather than the umask's.
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(CODE "
  set(TARVELO3_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/data/${TARVELO3_ID}.desktop.in\")
  set(TARVELO3_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TARVELO3_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")

configure_file(data/${TARVELO3_ID}.metainfo.xml.in ${TARVELO3_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${TARVELO3_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES data/${TARVELO3_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${TARVELO3_DRAWN_ICON_SIZES})
  install(FILES data/icons/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TARVELO3_ID}.png)
endforeach()

# The manual page, compressed as distributions ship it.
find_program(TARVELO3_GZIP gzip REQUIRED)
configure_file(data/Tarvelo3.1.in Tarvelo3.1 @ONLY)
add_custom_command(OUTPUT Tarvelo3.1.gz
  COMMAND ${TARVELO3_GZIP} -9nkf Tarvelo3.1
  DEPENDS ${PROJECT_BINARY_DIR}/Tarvelo3.1
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Compressing Tarvelo3.1")
add_custom_target(tarvelo3_docs ALL DEPENDS Tarvelo3.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/Tarvelo3.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
