#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Tarvelo3 and its tests with warnings as
# errors, and runs the X11 suite. Each test starts its own Xvfb, so no
# display is needed and the tests run in parallel. $PRESET names the CMake
# preset (tests, or clang, sanitize, or install, the checks of what
# `cmake --install` installs), $BUILD_DIR another build folder and $CXX
# another compiler; extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
extra=()
[ "${PRESET:-}" != install ] || extra=("${INSTALL_TEST_PACKAGES[@]}")
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${extra[@]}"
build "${PRESET:-tests}" "$@"
run_tests "${PRESET:-tests}"
