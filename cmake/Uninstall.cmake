# SPDX-License-Identifier: MIT
# Run by the uninstall target: removes every file that the last
# `cmake --install` of this build wrote, as its install_manifest.txt lists
# them, and then the folders named for Tarvelo3 (share/doc/tarvelo3) that are
# left empty. Folders that other programs share, such as share/applications,
# are left where they are, even when empty: nothing tells who made them.
set(manifest install_manifest.txt)
if(NOT EXISTS ${manifest})
  message(FATAL_ERROR "Nothing to uninstall: no ${manifest} here, so nothing was installed from this build")
endif()
file(STRINGS ${manifest} files)
set(folders)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(name "${folder}" NAME)
  if(name STREQUAL "tarvelo3")
    list(APPEND folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing: ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
