#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing and runs the static checks: clang-format on all
# the C++ here, clang-tidy and cppcheck on the program's own sources,
# and shellcheck on every shell script. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
install_packages check

sources=(Tarvelo3.cpp x11/*.cpp tests/*.cpp tests/*.h x11/tests/*.cpp windows/tests/*.cpp
  windows/tests/*.c web/tests/*.cpp web/tests/*.h bench/*.cpp bench/*.h)
echo "clang-format: ${sources[*]}"
clang-format --dry-run --Werror "${sources[@]}"

scripts=(scripts/*.sh .ci/run tests/*.sh web/tests/*.sh debian/tests/behaviour debian/tests/installed-files)
echo "shellcheck: ${scripts[*]}"
shellcheck --severity=warning --external-sources "${scripts[@]}"

BUILD_DIR=${BUILD_DIR:-build-check}
quiet_unless_failing cmake --preset check -B "$BUILD_DIR"
quiet_unless_failing cmake --build "$BUILD_DIR" --parallel "$(nproc)"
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
