# SPDX-License-Identifier: MIT
# What is installed beside the program on a freedesktop system: its menu
# entry and AppStream metadata under one id, its icon at the sizes a desktop
# uses, its manual page, and the copyright and changelog that distributions
# ship with every package.
# A stripped install (`cmake --install --strip`, and CPack's, which
# CPACK_STRIP_FILES asks for) also drops the compilers' notes in .comment,
# as Debian's dh_strip does: strip leaves them.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:Tarvelo3>\"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"${CMAKE_OBJCOPY} could not remove .comment: \${failed}\")
      endif()
    endif()")
endif()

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

# Who answers for the program's releases, named in its changelog and package.
set(TARVELO3_MAINTAINER "The Tarvelo3 developers <developers@tarvelo3.org>"
    CACHE STRING "Name and address of the maintainer of the program's releases")

# The manual page and the changelog, compressed as distributions ship them.
find_program(TARVELO3_GZIP gzip REQUIRED)
function(tarvelo3_gzipped template name)
  configure_file(${template} ${name} @ONLY)
  add_custom_command(OUTPUT ${name}.gz
    COMMAND ${TARVELO3_GZIP} -9nkf ${name}
    DEPENDS ${PROJECT_BINARY_DIR}/${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Compressing ${name}")
endfunction()
tarvelo3_gzipped(data/Tarvelo3.1.in Tarvelo3.1)
tarvelo3_gzipped(data/changelog.in changelog)
add_custom_target(tarvelo3_docs ALL DEPENDS Tarvelo3.1.gz changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/Tarvelo3.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz data/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvelo3)
