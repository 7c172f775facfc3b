# SPDX-License-Identifier: MIT
# Cross-compiling for another architecture of Debian with Debian's own cross
# compilers, included by the toolchain file of each architecture (which sets
# TARVELO3_TRIPLET, TARVELO3_DEBIAN_ARCH and CMAKE_SYSTEM_PROCESSOR). The
# libraries and headers of that architecture come from the sysroot given as
# TARVELO3_SYSROOT, unpacked from its Debian packages (scripts/build-arm.sh),
# never from the build machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TARVELO3_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARVELO3_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARVELO3_TRIPLET})
if(NOT TARVELO3_SYSROOT)
  message(FATAL_ERROR "Give the sysroot of the ${TARVELO3_DEBIAN_ARCH} libraries as -DTARVELO3_SYSROOT=")
endif()
set(CMAKE_SYSROOT ${TARVELO3_SYSROOT})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVELO3_SYSROOT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
