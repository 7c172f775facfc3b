#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then checks installing and packaging:
# - a `cmake --install` into a temporary prefix holds the executable, its
#   menu entry (starting it by its path in that prefix), AppStream metadata,
#   icons, manual page, copyright and changelog; the entry, the page and the
#   metadata pass their validators, and appstreamcli composes the component
#   with its icon from the installed tree;
# - the Debian package, built with Debian's hardening flags, is lintian-clean,
#   installs, runs to its first frame under Xvfb, ends with Escape and is
#   removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

export_debian_build_flags
export BUILD_DIR=${BUILD_DIR:-build-package}
build_tests -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr

fail() {
  echo "$*"
  exit 1
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$BUILD_DIR" --prefix /opt/tarvelo3
installed=$stage/opt/tarvelo3
id=org.tarvelo3.Tarvelo3
for file in bin/Tarvelo3 share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/{16x16,24x24,32x32,48x48}/apps/$id.png \
  share/man/man1/Tarvelo3.1.gz share/doc/tarvelo3/copyright share/doc/tarvelo3/changelog.gz; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
  echo "installed: $file"
done

entry=$installed/share/applications/$id.desktop
grep -qx 'Exec=/opt/tarvelo3/bin/Tarvelo3' "$entry" || fail "desktop entry: $(grep ^Exec "$entry")"
findings=$(desktop-file-validate "$entry" 2>&1) && [ -z "$findings" ] ||
  fail "desktop entry: $findings"
echo "desktop entry: valid, starts /opt/tarvelo3/bin/Tarvelo3"
findings=$(man --warnings -l "$installed/share/man/man1/Tarvelo3.1.gz" 2>&1 >/dev/null) &&
  [ -z "$findings" ] || fail "manual page: $findings"
echo "manual page: renders without warnings"

# AppStream: no error and no warning (its pedantic remarks are shown).
findings=$(appstreamcli validate --pedantic --no-net "$installed/share/metainfo/$id.metainfo.xml" 2>&1) ||
  fail "metainfo: $findings"
echo "$findings"
! grep -q '^[EW]:' <<<"$findings" || fail "metainfo has warnings"
composed=$(mktemp -d -p "$stage")
appstreamcli compose --no-color --prefix=/ --origin=tarvelo3 --result-root="$composed" \
  --data-dir="$composed/data" --icons-dir="$composed/icons" "$installed"
zcat "$composed"/data/*.xml.gz | grep -q "<id>$id</id>" || fail "compose found no $id component"
ls "$composed"/icons/*/"$id".png >/dev/null 2>&1 || fail "compose found no icon for $id"
echo "appstream: composed $id with its icon"

(cd "$BUILD_DIR" && cpack -G DEB)
deb=$(realpath "$BUILD_DIR"/tarvelo3_*.deb)
dpkg-deb --field "$deb" Depends
check_package "$deb"

as_root apt-get install -y "$deb"
TARVELO3_EXECUTABLE=/usr/bin/Tarvelo3 "$BUILD_DIR/tests/window_test" \
  --gtest_filter='Shown.WindowIsTitledAndMeasures450At50:Shown.EscapeEndsWithStatusZeroWithThePointerInside'
as_root apt-get remove -y tarvelo3
[ ! -e /usr/bin/Tarvelo3 ] || fail "/usr/bin/Tarvelo3 is still there"
echo "package: built, installed, ran and removed"
