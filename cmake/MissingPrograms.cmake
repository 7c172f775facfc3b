# SPDX-License-Identifier: MIT
# tarvelo3_missing_programs(result PROGRAM PACKAGE [PROGRAM PACKAGE ...])
# sets `result` to the Debian packages that bring the programs not found.
# Each program is looked up again at every configure, so that one removed
# since the last leaves its tests out, with the reason.
function(tarvelo3_missing_programs result)
  set(missing)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs program package)
    unset(TARVELO3_PROGRAM_${program} CACHE)
    find_program(TARVELO3_PROGRAM_${program} ${program})
    if(NOT TARVELO3_PROGRAM_${program})
      list(APPEND missing ${package})
    endif()
  endwhile()
  set(${result} ${missing} PARENT_SCOPE)
endfunction()
