# SPDX-License-Identifier: MIT
# Run when installing: writes the menu entry straight into the install (under
# DESTDIR, where one is given), never into the build tree, so that an install
# as root leaves nothing of root's there, and lists it in the install's
# manifest as the other installed files are.
#
# Its Exec key starts the program by its path in the install. A path with a
# character that menu entries reserve in Exec (a space, say) is quoted as
# desktops read it: in double quotes, with a backslash before each ", `, $
# and \; and then, as in every string value, each backslash doubled.
set(executable "${CMAKE_INSTALL_PREFIX}/${TARVELO3_BINDIR}/Tarvelo3")
if(executable MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${executable}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(TARVELO3_EXEC "\"${quoted}\"")
else()
  set(TARVELO3_EXEC "${executable}")
endif()

get_filename_component(template_name "${TARVELO3_DESKTOP_TEMPLATE}" NAME)
string(REGEX REPLACE "\\.in$" "" entry_name "${template_name}")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TARVELO3_DATADIR}/applications/${entry_name}")
message(STATUS "Installing: ${entry}")
# Mode 0644, as every installed file, whatever the mode that the template
# was checked out with (0664 under a umask of 002).
if(CMAKE_VERSION VERSION_LESS 3.19)
  configure_file("${TARVELO3_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
  execute_process(COMMAND chmod 0644 "${entry}")
else()
  configure_file("${TARVELO3_DESKTOP_TEMPLATE}" "${entry}" @ONLY NO_SOURCE_PERMISSIONS)
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
