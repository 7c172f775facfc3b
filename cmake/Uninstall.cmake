# SPDX-License-Identifier: MIT
# Run by the uninstall target: removes every file that the last
# `cmake --install` of this build wrote, as its install_manifest.txt lists
# them. The folders, which other programs share (share/applications, say),
# are left where they are, even when empty: nothing tells who made them.
set(manifest install_manifest.txt)
if(NOT EXISTS ${manifest})
  message(FATAL_ERROR "Nothing to uninstall: no ${manifest} here, so nothing was installed from this build")
endif()
file(STRINGS ${manifest} files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
