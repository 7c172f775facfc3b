# SPDX-License-Identifier: MIT
# What Tarvelo3.exe carries for Windows (windows/): its icon, made here from
# the project's PNGs at 16 to 256 pixels with icotool, its version
# information and its application manifest, compiled in with the resource
# compiler; and what the zip carries beside it, the licence notices that the
# static libraries linked into it owe.
enable_language(RC)
find_program(TARVELO3_ICOTOOL icotool)
if(NOT TARVELO3_ICOTOOL)
  message(FATAL_ERROR "Making the program's icon needs icotool: install the Debian package icoutils")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Icons.cmake)

set(windows ${PROJECT_BINARY_DIR}/windows)
tarvelo3_icon_pngs(bitmaps ${TARVELO3_ICO_BITMAP_SIZES})
tarvelo3_icon_pngs(large ${TARVELO3_ICO_PNG_SIZES})
list(TRANSFORM large PREPEND --raw= OUTPUT_VARIABLE raw)
set(TARVELO3_ICO ${windows}/Tarvelo3.ico)
add_custom_command(OUTPUT ${TARVELO3_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${windows}
  COMMAND ${TARVELO3_ICOTOOL} --create --output=${TARVELO3_ICO} ${bitmaps} ${raw}
  DEPENDS ${bitmaps} ${large}
  COMMENT "Making the program's icon")

set(TARVELO3_MANIFEST ${windows}/Tarvelo3.manifest)
configure_file(${PROJECT_SOURCE_DIR}/windows/Tarvelo3.manifest.in ${TARVELO3_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/windows/Tarvelo3.rc.in ${windows}/Tarvelo3.rc @ONLY)
set_source_files_properties(${windows}/Tarvelo3.rc PROPERTIES
  OBJECT_DEPENDS "${TARVELO3_ICO};${TARVELO3_MANIFEST}")
target_sources(Tarvelo3 PRIVATE ${windows}/Tarvelo3.rc)
# The manifest is the resource script's; MSVC's linker would add one more.
if(MSVC)
  target_link_options(Tarvelo3 PRIVATE /MANIFEST:NO)
endif()

# The notices: GNU ld writes a map of the link, which names each archive
# that a part of the exe came from; windows/Notices.cmake looks them up in
# windows/notices.txt when installing, and copies the notices they owe from
# TARVELO3_NOTICES into licenses/.
if(MINGW)
  set(TARVELO3_NOTICES "${PROJECT_BINARY_DIR}/notices" CACHE PATH
      "The licence notices of the static libraries, as NAME.txt (scripts/build-windows.sh gathers them)")
  set(map "${PROJECT_BINARY_DIR}/Tarvelo3.map")
  target_link_options(Tarvelo3 PRIVATE "-Wl,-Map=${map}")
  install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -DMAP=${map} -DNOTICES=${TARVELO3_NOTICES}
      \"-DINTO=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/licenses\"
      -P ${PROJECT_SOURCE_DIR}/windows/Notices.cmake RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"the licence notices that Tarvelo3.exe owes could not be installed\")
    endif()")
endif()
