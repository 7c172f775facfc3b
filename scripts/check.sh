#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing and runs the static checks: clang-format on all the
# C++ here, clang-tidy and cppcheck on the program. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" clang-format clang-tidy cppcheck

sources=(Tarvelo3.cpp tests/*.cpp tests/*.h tests/wine/*.c bench/*.cpp bench/*.h)
echo "clang-format: ${sources[*]}"
clang-format --dry-run --Werror "${sources[@]}"

BUILD_DIR=${BUILD_DIR:-build-check}
BUILD_DIR=$BUILD_DIR build -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
echo "clang-tidy: Tarvelo3.cpp"
clang-tidy --quiet -p "$BUILD_DIR" Tarvelo3.cpp
echo "cppcheck: Tarvelo3.cpp"
cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
  --inline-suppr --std=c++11 --language=c++ Tarvelo3.cpp
echo "static checks: clean"
