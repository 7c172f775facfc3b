#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the package preset with Debian's
# hardening flags, and runs its checks (tests/package_test.sh, through ctest;
# arguments given go to ctest, -E piuparts say):
# - a `cmake --install` into a temporary prefix holds the executable, its
#   menu entry (starting it by its path in that prefix), AppStream metadata,
#   icons, manual page, copyright and changelog; the entry, the page and the
#   metadata pass their validators, and appstreamcli composes the component
#   with its icon from the installed tree;
# - installed into a prefix whose path has a space and a $ in it, the menu
#   entry starts the program through GLib, as desktops launch it, and man
#   finds the manual page with that prefix's bin on the PATH; the uninstall
#   target takes back what an install wrote;
# - the Debian package of the version just built is lintian-clean, hardened
#   and stripped, and passes piuparts;
# then installs the package on this machine: the program it installs runs
# to its first frame under Xvfb and ends with Escape.
# A Tarvelo3 that was installed before is installed again afterwards (saved
# first with dpkg-repack), whether the checks pass or fail; one that was not
# is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
echo "Installs, where missing, the build, test and package tools, and for its test the package it builds; puts back the Tarvelo3 installed before, if any"
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" \
  "${PACKAGE_TEST_PACKAGES[@]}"

# A Tarvelo3 installed before is saved first, before anything can fail, and
# put back at the end; one that this script installed itself, where there
# was none, is removed again. Nothing else is ever removed.
stage=$(mktemp -d)
saved=
ours=
restore() {
  if [ -n "$saved" ]; then
    apt_get install -y --reinstall --allow-downgrades "$saved"
    echo "package: the Tarvelo3 installed before is installed again"
  elif [ -n "$ours" ] && is_installed tarvelo3; then
    apt_get remove -y tarvelo3
    echo "package: removed again"
  fi
  rm -rf "$stage"
}
trap restore EXIT
if is_installed tarvelo3; then
  (cd "$stage" && logged as_root dpkg-repack tarvelo3)
  saved=$(ls "$stage"/tarvelo3_*.deb)
  echo "package: saved the Tarvelo3 installed before, $(dpkg-deb --field "$saved" Version)"
fi

fail() {
  echo "$*"
  exit 1
}

export_debian_build_flags "$(dpkg --print-architecture)"
export BUILD_DIR=${BUILD_DIR:-build-package}
build package
# The checks of the install and the package (tests/package_test.sh), with
# any ctest arguments given; the package is left in the build folder.
run_tests package -L '^package$' "$@"
version=$(project_version)
deb=$(realpath "$BUILD_DIR")/tarvelo3_${version}_$(dpkg --print-architecture).deb

ours=1
apt_get install -y --reinstall --allow-downgrades "$deb"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/Tarvelo3 | cmp -s - /usr/bin/Tarvelo3 ||
  fail "/usr/bin/Tarvelo3 is not the program just packaged"
TARVELO3_EXECUTABLE=/usr/bin/Tarvelo3 logged "$BUILD_DIR/tests/window_test" \
  --gtest_filter='Shown.WindowIsTitledAndMeasures450At50:TypedAs/Escape.EndsWithStatusZero/WithThePointerInside'
echo "package: installed; /usr/bin/Tarvelo3 ran to its first frame and ended with Escape"
