#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing and runs the static checks: clang-format on all the
# C++ here, clang-tidy and cppcheck on the program's own sources. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" clang-format clang-tidy cppcheck

sources=(Tarvelo3.cpp x11/*.cpp tests/*.cpp tests/*.h x11/tests/*.cpp windows/tests/*.cpp
  windows/tests/*.c web/tests/*.cpp web/tests/*.h bench/*.cpp bench/*.h)
echo "clang-format: ${sources[*]}"
clang-format --dry-run --Werror "${sources[@]}"

BUILD_DIR=${BUILD_DIR:-build-check}
BUILD_DIR=$BUILD_DIR build check
program=(Tarvelo3.cpp x11/window_identity.cpp)
echo "clang-tidy: ${program[*]}"
# Its findings come on standard output; standard error only counts the
# warnings that .clang-tidy turns off, unless clang-tidy itself fails.
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
clang-tidy --quiet -p "$BUILD_DIR" "${program[@]}" 2>"$tidy_log" || {
  cat "$tidy_log"
  exit 1
}
echo "cppcheck: ${program[*]}"
cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
  --inline-suppr --std=c++11 --language=c++ -I "$BUILD_DIR/x11" "${program[@]}"
echo "static checks: clean"
