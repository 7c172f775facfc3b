#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Tarvelo3 and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window needs an X display (a Wayland desktop gives one through
# XWayland); without one there is no point in building.
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: run this on a desktop, over ssh -X, or as xvfb-run scripts/run.sh" \
    "(xvfb-run comes with the Debian package xvfb: sudo apt-get install xvfb)" >&2
  exit 1
fi
. scripts/lib.sh
install_packages default
quiet_unless_failing cmake --preset default
quiet_unless_failing cmake --build --preset default --parallel "$(nproc)"
exec build/Tarvelo3
