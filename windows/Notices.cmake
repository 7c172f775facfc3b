# SPDX-License-Identifier: MIT
# Copies each licence notice that Tarvelo3.exe owes (see NoticesOwed.cmake)
# into DIR as NAME.txt, failing where one is missing; the notices of the
# members of a "+members" library into NAME-sources.txt:
#   cmake -DMAP=Tarvelo3.map -DNOTICES=build-windows/notices -DINTO=DIR -P Notices.cmake
cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/NoticesOwed.cmake)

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
