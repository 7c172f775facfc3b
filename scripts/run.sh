#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Tarvelo3 and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}"
build -DBUILD_TESTING=OFF
exec "${BUILD_DIR:-build}/Tarvelo3"
