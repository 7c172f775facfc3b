# SPDX-License-Identifier: MIT
# Fails, saying why, unless PROGRAM defines SYMBOL in its dynamic symbol
# table, where the libraries it loads can reach it: cmake -DREADELF=...
# -DPROGRAM=... -DSYMBOL=... -P CheckExport.cmake
execute_process(COMMAND ${READELF} --dyn-syms --wide ${PROGRAM}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} cannot read the symbols of ${PROGRAM}")
endif()
# A defined symbol has a section index; an undefined one, UND.
string(REGEX MATCH "[ \t](FUNC|IFUNC)[ \t]+GLOBAL[ \t]+DEFAULT[ \t]+[0-9]+[ \t]+${SYMBOL}\n"
       exported "${symbols}\n")
if(NOT exported)
  message(FATAL_ERROR "${PROGRAM} does not export ${SYMBOL}, so its libraries would call "
                      "Xlib's own and the window would go unnamed: was it built with flags that "
                      "hide it (-fvisibility=hidden, a version script, -static)?")
endif()
