#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the web page (scripts/build-web.sh) and
# runs its tests: the page in headless Chromium, driven through the DevTools
# protocol, and in Firefox on an X server, served from 127.0.0.1 and opened
# from its file, checked against the same scene model as the X tests.
#   scripts/test-web.sh [WEB_BUILD]
# With WEB_BUILD, a folder where the page was built already (by another
# Emscripten, say), that page is tested instead, and nothing is built but
# the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
if [ $# -gt 0 ]; then
  page=$(realpath "$1")
  [ -f "$page/Tarvelo3.html" ] || {
    echo "$1 holds no Tarvelo3.html"
    exit 1
  }
else
  scripts/build-web.sh
  page=$PWD/build-web
fi
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
build web-tests -DTARVELO3_WEB_BUILD="$page"
run_tests web-tests --label-regex web
