# SPDX-License-Identifier: MIT
# The licence notices that Tarvelo3.exe owes, from the static libraries the
# linker took into it: the archives that its link map (MAP, Tarvelo3.map,
# which the link writes) names, looked up in windows/notices.txt. Fails,
# naming it, on a library that the table does not list. Where the table
# marks a library "+members", each member the map names owes too the notice
# at the head of its own source file, which may name other holders than the
# library's: found in NOTICES/NAME-sources/, and gathered, each notice once
# with the files it heads, by members_notices. Included by Notices.cmake,
# which copies them, and by tests/NoticesCheck.cmake, which checks the zip;
# it leaves the names of the notices owed in `owed`, and ARCHIVE=NAME for
# each library whose members owe theirs in `by_members`.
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

