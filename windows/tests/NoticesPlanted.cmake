# SPDX-License-Identifier: MIT
# The check of the zip's notices (NoticesCheck.cmake) fails on copies of
# the zip with a notice taken out: a whole file of licenses/, and the one
# notice of a source file linked in (xparsegeometry_repl.c's, under the X11
# licence of The Open Group).
#   cmake -DMAP=... -DNOTICES=... -DZIP=... -DWORK=DIR -P NoticesPlanted.cmake
set(check "${CMAKE_CURRENT_LIST_DIR}/NoticesCheck.cmake")
foreach(fault whole_file source_notice)
  set(copy "${WORK}/${fault}")
  file(REMOVE_RECURSE "${copy}")
  file(MAKE_DIRECTORY "${copy}/files")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}" WORKING_DIRECTORY "${copy}/files"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${ZIP}")
  endif()
  if(fault STREQUAL "whole_file")
    file(REMOVE "${copy}/files/licenses/mingw-w64.txt")
  else()
    file(READ "${copy}/files/licenses/freeglut-sources.txt" text)
    string(FIND "${text}" "== util/xparsegeometry_repl.c" at)
    if(at LESS 0)
      message(FATAL_ERROR "${ZIP} carries no notice of xparsegeometry_repl.c to take out")
    endif()
    string(SUBSTRING "${text}" 0 ${at} text)
    file(WRITE "${copy}/files/licenses/freeglut-sources.txt" "${text}")
  endif()
  file(GLOB_RECURSE files RELATIVE "${copy}/files" "${copy}/files/*")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${copy}/planted.zip" --format=zip -- ${files}
                  WORKING_DIRECTORY "${copy}/files" RESULT_VARIABLE failed)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DMAP=${MAP} -DNOTICES=${NOTICES}
                          -DZIP=${copy}/planted.zip -P "${check}"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${copy}")
  if(NOT failed OR NOT out MATCHES "lacks")
    message(FATAL_ERROR "the check passed a zip with the ${fault} notice taken out:\n${out}")
  endif()
  message(STATUS "the check fails a zip without the ${fault} notice")
endforeach()
