# SPDX-License-Identifier: MIT
# Cross-compiling for 32-bit ARM Debian with hardware floating point (armhf),
# which is ARMv7: Raspberry Pi 2 onwards on a 32-bit system, and other armhf
# machines (docs/arm.md says why not the ARMv6 boards).
set(TARVELO3_TRIPLET arm-linux-gnueabihf)
set(TARVELO3_DEBIAN_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
