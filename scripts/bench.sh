#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs the benchmarks: the desktop
# start-up benchmark in its own Xvfb, then the web page's in headless
# Chromium: scripts/bench.sh [ROUNDS]. They print tables; they never fail on
# a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
scripts/build-web.sh >/dev/null
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
BUILD_DIR=${BUILD_DIR:-build-bench}
BUILD_DIR=$BUILD_DIR build bench -DTARVELO3_WEB_BUILD="$PWD/build-web" >/dev/null
"$BUILD_DIR/bench/startup_bench" "$@"
echo
"$BUILD_DIR/bench/web_bench" "$@" 2> >(grep -v -e dbus -e '^$' -e 'DevTools listening' >&2)
