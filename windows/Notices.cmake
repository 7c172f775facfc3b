# SPDX-License-Identifier: MIT
# The licence notices that Tarvelo3.exe owes, from the static libraries the
# linker took into it: the archives that its link map (Tarvelo3.map, which
# the link writes) names, looked up in windows/notices.txt. Fails, naming
# it, on a library that the table does not list.
#   cmake -DMAP=Tarvelo3.map -DNOTICES=build-windows/notices -DINTO=DIR -P Notices.cmake
# copies each notice owed into DIR as NAME.txt, failing where one is missing;
#   cmake -DMAP=Tarvelo3.map -DZIP=Tarvelo3-VERSION-win64.zip -P Notices.cmake
# fails unless the zip holds licenses/NAME.txt for each.
cmake_minimum_required(VERSION 3.18)

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/notices.txt" table REGEX "^[^#]")
# The map names an archive once for each member taken from it.
file(STRINGS "${MAP}" archives REGEX "^[^ ]+\\.a\\(")
list(TRANSFORM archives REPLACE "\\(.*" "")
list(REMOVE_DUPLICATES archives)
set(owed "")
foreach(archive IN LISTS archives)
  get_filename_component(library "${archive}" NAME)
  set(notice "")
  foreach(row IN LISTS table)
    if(row MATCHES "^([^ ]+) +([^ ]+) ")
      if(CMAKE_MATCH_1 STREQUAL library)
        set(notice "${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  if(notice STREQUAL "")
    message(FATAL_ERROR "${archive} is linked into Tarvelo3.exe, and windows/notices.txt "
                        "does not say what licence notice it owes")
  elseif(NOT notice STREQUAL "-")
    list(APPEND owed "${notice}")
  endif()
endforeach()
list(REMOVE_DUPLICATES owed)
if(owed STREQUAL "")
  message(FATAL_ERROR "${MAP} names no library that owes a notice: is it Tarvelo3.exe's link map?")
endif()

if(DEFINED INTO)
  foreach(notice IN LISTS owed)
    if(NOT EXISTS "${NOTICES}/${notice}.txt")
      message(FATAL_ERROR "Tarvelo3.exe owes the notice of ${notice}, and ${NOTICES}/${notice}.txt "
                          "is missing")
    endif()
    file(INSTALL "${NOTICES}/${notice}.txt" DESTINATION "${INTO}")
  endforeach()
elseif(DEFINED ZIP)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${ZIP}"
                  OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list ${ZIP}")
  endif()
  foreach(notice IN LISTS owed)
    if(NOT listed MATCHES "(^|\n)licenses/${notice}\\.txt(\n|$)")
      message(FATAL_ERROR "${ZIP} lacks licenses/${notice}.txt, which Tarvelo3.exe owes")
    endif()
  endforeach()
  string(REPLACE ";" ", " owed "${owed}")
  message(STATUS "${ZIP} holds the notices of ${owed}")
endif()
