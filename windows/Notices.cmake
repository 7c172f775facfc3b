# SPDX-License-Identifier: MIT
# The licence notices that Tarvelo3.exe owes, from the static libraries the
# linker took into it: the archives that its link map (Tarvelo3.map, which
# the link writes) names, looked up in windows/notices.txt. Fails, naming
# it, on a library that the table does not list. Where the table marks a
# library "+members", each member the map names owes too the notice at the
# head of its own source file, which may name other holders than the
# library's: found in NOTICES/NAME-sources/, and gathered, each notice once
# with the files it heads, into NAME-sources.txt.
#   cmake -DMAP=Tarvelo3.map -DNOTICES=build-windows/notices -DINTO=DIR -P Notices.cmake
# copies each notice owed into DIR as NAME.txt, failing where one is missing;
#   cmake -DMAP=Tarvelo3.map -DNOTICES=build-windows/notices -DZIP=Tarvelo3-VERSION-win64.zip
#         -P Notices.cmake
# fails unless the zip holds licenses/NAME.txt for each, the members'
# notices among them whole.
cmake_minimum_required(VERSION 3.18)

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/notices.txt" table REGEX "^[^#]")
file(STRINGS "${MAP}" members REGEX "^[^ ]+\\.a\\(")
# The map names an archive once for each member taken from it.
set(archives ${members})
list(TRANSFORM archives REPLACE "\\(.*" "")
list(REMOVE_DUPLICATES archives)
set(owed "")
set(by_members "")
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
  if(notice MATCHES "^(.+)\\+members$")
    set(notice "${CMAKE_MATCH_1}")
    list(APPEND by_members "${archive}=${notice}")
  endif()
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

# The notice at the head of a source file: its first comment with a
# copyright line ("Copyright (C) ...", "copyright (c) ...", "Copyright
# 1985 ..."), from that line to the comment's end; empty if it has none.
function(source_notice result file)
  file(READ "${file}" text)
  set(${result} "" PARENT_SCOPE)
  string(REGEX MATCH "[Cc]opyright +(\\([Cc]\\)|[0-9])" first "${text}")
  if(first STREQUAL "")
    return()
  endif()
  string(FIND "${text}" "${first}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(FIND "${before}" "/*" opened REVERSE)
  string(FIND "${before}" "*/" closed REVERSE)
  if(opened LESS 0 OR closed GREATER opened)
    return()
  endif()
  string(FIND "${before}" "\n" line_start REVERSE)
  math(EXPR line_start "${line_start} + 1")
  string(SUBSTRING "${text}" ${line_start} -1 rest)
  string(FIND "${rest}" "*/" end)
  string(SUBSTRING "${rest}" 0 ${end} notice)
  string(REGEX REPLACE "[ \t\n]+$" "" notice "${notice}")
  set(${result} "${notice}" PARENT_SCOPE)
endfunction()

# The text of NAME-sources.txt for the members of `archive` that the map
# names, in `result`; each notice in it, with the line that names the files
# it heads, in `result`_block_KEY, for each KEY of `result`_keys.
function(members_notices result archive name)
  set(sources "${NOTICES}/${name}-sources")
  if(NOT IS_DIRECTORY "${sources}")
    message(FATAL_ERROR "the sources of ${name}, whose files' own notices Tarvelo3.exe owes, "
                        "are not in ${sources}")
  endif()
  string(REGEX REPLACE "([][+.*()^$\\\\])" "\\\\\\1" quoted "${archive}")
  set(objects "")
  foreach(member IN LISTS members)
    if(member MATCHES "^${quoted}\\(([^)]+)\\.obj\\)")
      list(APPEND objects "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES objects)
  list(SORT objects)
  set(keys "")
  foreach(object IN LISTS objects)
    file(GLOB_RECURSE found RELATIVE "${sources}" "${sources}/${object}")
    if(NOT found)
      message(FATAL_ERROR "${archive}(${object}.obj) is linked into Tarvelo3.exe, and its source, "
                          "${object}, is not in ${sources}")
    endif()
    list(GET found 0 file)
    source_notice(notice "${sources}/${file}")
    if(notice STREQUAL "")
      continue() # under the library's own notice alone
    endif()
    string(SHA256 key "${notice}")
    if(NOT DEFINED text_${key})
      list(APPEND keys ${key})
      set(text_${key} "${notice}")
    endif()
    list(APPEND files_${key} "${file}")
  endforeach()
  set(out "The notices at the head of ${name}'s source files whose code is in Tarvelo3.exe,\n"
          "each with the files it heads; the rest of ${name} is under ${name}.txt alone.\n")
  foreach(key IN LISTS keys)
    list(JOIN files_${key} ", " heads)
    set(block "== ${heads}\n\n${text_${key}}\n")
    string(APPEND out "\n${block}")
    set(${result}_block_${key} "${block}" PARENT_SCOPE)
  endforeach()
  set(${result}_keys "${keys}" PARENT_SCOPE)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

if(DEFINED INTO)
  foreach(notice IN LISTS owed)
    if(NOT EXISTS "${NOTICES}/${notice}.txt")
      message(FATAL_ERROR "Tarvelo3.exe owes the notice of ${notice}, and ${NOTICES}/${notice}.txt "
                          "is missing")
    endif()
    file(INSTALL "${NOTICES}/${notice}.txt" DESTINATION "${INTO}")
  endforeach()
  foreach(pair IN LISTS by_members)
    string(REGEX MATCH "^(.*)=([^=]+)$" pair "${pair}")
    members_notices(text "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    file(WRITE "${INTO}/${CMAKE_MATCH_2}-sources.txt" "${text}")
  endforeach()
elseif(DEFINED ZIP)
  set(unpacked "${CMAKE_CURRENT_BINARY_DIR}/notices-check")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}" WORKING_DIRECTORY "${unpacked}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${ZIP}")
  endif()
  foreach(notice IN LISTS owed)
    if(NOT EXISTS "${unpacked}/licenses/${notice}.txt")
      message(FATAL_ERROR "${ZIP} lacks licenses/${notice}.txt, which Tarvelo3.exe owes")
    endif()
  endforeach()
  foreach(pair IN LISTS by_members)
    string(REGEX MATCH "^(.*)=([^=]+)$" pair "${pair}")
    set(name "${CMAKE_MATCH_2}")
    members_notices(expected "${CMAKE_MATCH_1}" "${name}")
    set(held "")
    if(EXISTS "${unpacked}/licenses/${name}-sources.txt")
      file(READ "${unpacked}/licenses/${name}-sources.txt" held)
    endif()
    # Each notice owed, whole, with the files it heads.
    foreach(key IN LISTS expected_keys)
      string(FIND "${held}" "${expected_block_${key}}" found)
      if(found LESS 0)
        string(REGEX MATCH "^== [^\n]+" files "${expected_block_${key}}")
        message(FATAL_ERROR "${ZIP} lacks, in licenses/${name}-sources.txt, the notice that "
                            "heads these files of ${name}: ${files}")
      endif()
    endforeach()
    list(APPEND owed "${name}-sources")
  endforeach()
  file(REMOVE_RECURSE "${unpacked}")
  string(REPLACE ";" ", " owed "${owed}")
  message(STATUS "${ZIP} holds the notices of ${owed}")
endif()
