#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs the start-up benchmark in its own
# Xvfb: scripts/bench.sh [ROUNDS]. It prints a table; it never fails on a
# figure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
BUILD_DIR=${BUILD_DIR:-build-bench}
BUILD_DIR=$BUILD_DIR build -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
"$BUILD_DIR/bench/startup_bench" "$@"
