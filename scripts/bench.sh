#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs the benchmarks: the desktop
# start-up benchmark in its own Xvfb, then the web page's in headless
# Chromium. They print tables; they never fail on a figure.
#   scripts/bench.sh [desktop|web] [ROUNDS]
# With "desktop" or "web", only that one, and only what it needs installed:
# the desktop benchmark needs no web toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
which=all
case ${1:-} in
desktop | web)
  which=$1
  shift
  ;;
esac
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
# The presets' builds, in their folders (build-bench/, build-web-bench/) or
# in $BUILD_DIR.
desktop_build=${BUILD_DIR:-build-bench}
web_build=${BUILD_DIR:-build-web-bench}
if [ "$which" != web ]; then
  BUILD_DIR=$desktop_build build bench
  "$desktop_build/bench/startup_bench" "$@"
fi
[ "$which" != all ] || echo
if [ "$which" != desktop ]; then
  # The page's build says why it failed (the Closure Compiler not fetched,
  # say), its whole output shown.
  logged scripts/build-web.sh
  install_missing "${WEB_TEST_PACKAGES[@]}"
  BUILD_DIR=$web_build build web-bench
  "$web_build/bench/web_bench" "$@" 2> >(grep -v -e dbus -e '^$' -e 'DevTools listening' >&2)
fi
