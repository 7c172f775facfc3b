#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Tarvelo3 for ARM (scripts/build-arm.sh) and tests each build
# under qemu's user-mode emulation, each test in an Xvfb of its own, through
# the same harness as the native tests: scripts/test-arm.sh [arm64|armhf ...]
# (both by default).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
scripts/build-arm.sh "$@"
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${ARM_TEST_PACKAGES[@]}"
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(arm64 armhf)
build arm-tests -DTARVELO3_ARM_ARCHITECTURES="$(IFS=';' && echo "${architectures[*]}")"
run_tests arm-tests --label-regex arm
