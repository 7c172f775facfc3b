#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Tarvelo3 and its tests with warnings as
# errors, and runs the whole suite. Each test starts its own Xvfb, so no
# display is needed and the tests run in parallel. Extra arguments go to
# CMake, e.g. -DTARVELO3_SANITIZE=ON; $CXX and $BUILD_DIR choose the compiler
# and the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_tests "$@"
run_tests
