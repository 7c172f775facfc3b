# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit ARM Debian (arm64): the 64-bit Raspberry Pi OS,
# and other arm64 machines.
set(TARVELO3_TRIPLET aarch64-linux-gnu)
set(TARVELO3_DEBIAN_ARCH arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
