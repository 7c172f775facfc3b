# SPDX-License-Identifier: MIT
# Cross-compiling for 32-bit ARM Debian with hardware floating point (armhf):
# the 32-bit Raspberry Pi OS, and other armhf machines.
set(TARVELO3_TRIPLET arm-linux-gnueabihf)
set(TARVELO3_DEBIAN_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
