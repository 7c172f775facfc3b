#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the web page (scripts/build-web.sh) and
# runs its tests: the page in headless Chromium, driven through the DevTools
# protocol, and in Firefox on an X server, served from 127.0.0.1 and opened
# from its file, checked against the same scene model as the X tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
scripts/build-web.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
export BUILD_DIR=${BUILD_DIR:-build-web-tests}
build tests -DTARVELO3_WEB_BUILD="$PWD/build-web"
run_tests tests --label-regex web
