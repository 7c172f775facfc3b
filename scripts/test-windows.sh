#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, cross-builds Tarvelo3.exe (scripts/build-windows.sh)
# and runs its tests: the Linux build's behaviour suite, on the exe under
# Wine, in an Xvfb of each test's own with openbox, and the exe's resources.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
scripts/build-windows.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
windows=$PWD/build-windows

x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Wpedantic -Werror \
  -o "$windows/without_display.exe" windows/tests/without_display.c
# A Wine prefix of the tests' own, made once; no display is needed for it.
if [ ! -f "$windows/wineprefix/system.reg" ]; then
  (unset DISPLAY; WINEPREFIX=$windows/wineprefix WINEDEBUG=-all wineboot --init &&
    WINEPREFIX=$windows/wineprefix wineserver --wait) >/dev/null 2>&1
fi

build windows-tests
run_tests windows-tests --label-regex windows
