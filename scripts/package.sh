#!/usr/bin/env bash
# Installs what is missing, then checks installing and packaging: a
# `cmake --install` into a temporary prefix holds the executable, the desktop
# entry, the icon and the manual page; the entry validates and the page renders
# without a warning; the Debian package builds, installs, runs to its first
# frame under Xvfb, ends with Escape and is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" dpkg-dev desktop-file-utils man-db
BUILD_DIR=${BUILD_DIR:-build-package}
BUILD_DIR=$BUILD_DIR build -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix /opt/tarvelo3
installed=$stage/opt/tarvelo3
for file in bin/Tarvelo3 share/applications/tarvelo3.desktop \
  share/icons/hicolor/scalable/apps/tarvelo3.svg share/man/man6/Tarvelo3.6; do
  [ -f "$installed/$file" ] || { echo "not installed: $file"; exit 1; }
  echo "installed: $file"
done

findings=$(desktop-file-validate "$installed/share/applications/tarvelo3.desktop" 2>&1) &&
  [ -z "$findings" ] || { echo "desktop entry: $findings"; exit 1; }
echo "desktop entry: valid"
findings=$(man --warnings -l "$installed/share/man/man6/Tarvelo3.6" 2>&1 >/dev/null) &&
  [ -z "$findings" ] || { echo "manual page: $findings"; exit 1; }
echo "manual page: renders without warnings"

(cd "$BUILD_DIR" && cpack -G DEB)
deb=$(realpath "$BUILD_DIR"/tarvelo3_*.deb)
dpkg-deb --field "$deb" Depends
as_root apt-get install -y "$deb"
TARVELO3_EXECUTABLE=/usr/bin/Tarvelo3 "$BUILD_DIR/tests/window_test" \
  --gtest_filter='Shown.WindowIsTitledAndMeasures450At50:Shown.EscapeEndsWithStatusZeroWithThePointerInside'
as_root apt-get remove -y tarvelo3
[ ! -e /usr/bin/Tarvelo3 ] || { echo "/usr/bin/Tarvelo3 is still there"; exit 1; }
echo "package: built, installed, ran and removed"
