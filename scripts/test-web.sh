#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the web page (scripts/build-web.sh) and
# runs its tests: the page in headless Chromium, served from 127.0.0.1 and
# driven through the DevTools protocol, checked against the same scene model
# as the X tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
scripts/build-web.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
dir=${BUILD_DIR:-build-web-tests}
BUILD_DIR=$dir build -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DTARVELO3_WEB_BUILD="$PWD/build-web"
ctest --test-dir "$dir" --label-regex web --output-on-failure --no-tests=error \
  --parallel "$(nproc)"
