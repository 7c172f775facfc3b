# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's mingw-w64: the compilers
# and resource compiler of the x86_64-w64-mingw32 target, and its libraries
# and headers only, never the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVELO3_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVELO3_MINGW}-gcc)
set(CMAKE_CXX_COMPILER ${TARVELO3_MINGW}-g++)
set(CMAKE_RC_COMPILER ${TARVELO3_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARVELO3_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
