# SPDX-License-Identifier: MIT
# Fails, saying why, unless PROGRAM defines SYMBOL in its dynamic symbol
# table, where the libraries it loads can reach it: cmake -DREADELF=...
# -DPROGRAM=... -DSYMBOL=... -P CheckExport.cmake
execute_process(COMMAND ${READELF} --dyn-syms --wide ${PROGRAM}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} cannot read the symbols of ${PROGRAM}")
endif()
# A defined symbol has a section index; an undefined one, UND. Under a
# version script it is named with its default version, SYMBOL@@VERSION,
# which is the one an unversioned reference binds to.
string(REGEX MATCH
       "[ \t](FUNC|IFUNC)[ \t]+GLOBAL[ \t]+DEFAULT[ \t]+[0-9]+[ \t]+${SYMBOL}(@@[^ \t\n]+)?[ \t\n]"
       exported "${symbols}\n")
# The verdict comes first, before the program's path, so that CMake's
# wrapping of the message never splits it.
if(NOT exported)
  message(FATAL_ERROR "Does not export ${SYMBOL}: ${PROGRAM}. Its libraries would call Xlib's "
                      "own and the window would go unnamed: was it built with flags that hide it "
                      "(-fvisibility=hidden, a version script that makes it local, -static)?")
endif()
