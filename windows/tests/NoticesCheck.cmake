# SPDX-License-Identifier: MIT
# Fails unless the zip holds licenses/NAME.txt for each licence notice that
# Tarvelo3.exe owes (see NoticesOwed.cmake), the notices of its libraries'
# members among them whole:
#   cmake -DMAP=Tarvelo3.map -DNOTICES=build-windows/notices -DZIP=Tarvelo3-VERSION-win64.zip
#         -P NoticesCheck.cmake
cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/../NoticesOwed.cmake)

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
