#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then checks installing and packaging:
# - a `cmake --install` into a temporary prefix holds the executable, its
#   menu entry (starting it by its path in that prefix), AppStream metadata,
#   icons, manual page, copyright and changelog; the entry, the page and the
#   metadata pass their validators, and appstreamcli composes the component
#   with its icon from the installed tree;
# - installed into a prefix whose path has a space and a $ in it, the menu
#   entry starts the program through GLib, as desktops launch it, and man
#   finds the manual page with that prefix's bin on the PATH;
# - the Debian package of the version just built, with Debian's hardening
#   flags, is lintian-clean, installs, and the program it installs runs to
#   its first frame under Xvfb and ends with Escape.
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

export_debian_build_flags
export BUILD_DIR=${BUILD_DIR:-build-package}
build package

fail() {
  echo "$*"
  exit 1
}

rm -rf "$BUILD_DIR/install" # left there by the installs of older versions
logged env DESTDIR="$stage" cmake --install "$BUILD_DIR" --prefix /opt/tarvelo3
installed=$stage/opt/tarvelo3
id=org.tarvelo3.Tarvelo3
for file in bin/Tarvelo3 share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48}/apps/$id.png \
  share/man/man1/Tarvelo3.1.gz share/doc/tarvelo3/copyright share/doc/tarvelo3/changelog.gz; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
done
echo "installed: the program, its menu entry, metadata, icons, manual page, copyright and changelog"
[ ! -e "$BUILD_DIR/install" ] || fail "installing wrote into the build tree: $BUILD_DIR/install"

entry=$installed/share/applications/$id.desktop
grep -qx 'Exec=/opt/tarvelo3/bin/Tarvelo3' "$entry" || fail "desktop entry: $(grep ^Exec "$entry")"
grep -qx 'StartupWMClass=Tarvelo3' "$entry" || fail "desktop entry: no StartupWMClass=Tarvelo3"
grep -qx 'StartupNotify=true' "$entry" || fail "desktop entry: no StartupNotify=true"
findings=$(desktop-file-validate "$entry" 2>&1) && [ -z "$findings" ] ||
  fail "desktop entry: $findings"
echo "desktop entry: valid, starts /opt/tarvelo3/bin/Tarvelo3"
findings=$(man --warnings -l "$installed/share/man/man1/Tarvelo3.1.gz" 2>&1 >/dev/null) &&
  [ -z "$findings" ] || fail "manual page: $findings"
echo "manual page: renders without warnings"

# AppStream: nothing at its most pedantic but what setup.sh accepts by name.
metainfo=$installed/share/metainfo/$id.metainfo.xml
check_metainfo "$metainfo" || fail "metainfo: not valid"
# What software centres show of it: its developer, in the tag of AppStream
# 1.0 and in the one that Debian 12's 0.16 reads; the input it takes; the
# categories of its menu entry; and what its release brings.
for wanted in "developer/name" "developer_name" "supports/control[.='keyboard']" \
  "supports/control[.='pointing']" "categories/category[.='Graphics']" \
  "categories/category[.='2DGraphics']" "releases/release[@version='$(project_version)']/description/p"; do
  [ "$(xmllint --xpath "count(/component/$wanted)" "$metainfo")" = 1 ] ||
    fail "metainfo: no $wanted"
done
grep -qx "Categories=Graphics;2DGraphics;" "$entry" || fail "desktop entry: $(grep ^Categories "$entry")"
echo "metainfo: its developer for AppStream 0.16 and 1.0, its input controls, its categories and its release's description"
composed=$(mktemp -d -p "$stage")
logged appstreamcli compose --no-color --prefix=/ --origin=tarvelo3 --result-root="$composed" \
  --data-dir="$composed/data" --icons-dir="$composed/icons" "$installed"
zcat "$composed"/data/*.xml.gz | grep -q "<id>$id</id>" || fail "compose found no $id component"
# As PNG, or as JPEG XL, which AppStream 1.2 writes.
compgen -G "$composed/icons/*/$id.png" >/dev/null || compgen -G "$composed/icons/*/$id.jxl" >/dev/null ||
  fail "compose found no icon for $id"
echo "appstream: composed $id with its icon"

# A prefix with characters that the menu entry's Exec must quote: GLib
# launches the program from there (which, with no display, says so).
spaced="$stage/My \$Apps"
logged cmake --install "$BUILD_DIR" --prefix "$spaced"
launched=$stage/launched.log
env -u DISPLAY gio launch "$spaced/share/applications/$id.desktop" 2>"$launched" ||
  fail "gio launch: $(cat "$launched")"
for _ in $(seq 50); do
  grep -q 'freeglut (Tarvelo3)' "$launched" && break
  sleep 0.1
done
grep -q 'freeglut (Tarvelo3)' "$launched" || fail "gio launch started nothing: $(cat "$launched")"
echo "desktop entry: gio launch starts the program from \"$spaced\""
# With that prefix's bin on the PATH, as ~/.local/bin is, man finds the page.
page=$(env -u MANPATH PATH="$spaced/bin:$PATH" man -w Tarvelo3 2>&1) &&
  [ "$page" = "$spaced/share/man/man1/Tarvelo3.1.gz" ] || fail "man -w Tarvelo3: $page"
echo "manual page: man finds it beside the program's bin on the PATH"
# The uninstall target takes back all that install wrote, its own doc folder too.
logged cmake --build "$BUILD_DIR" --target uninstall
left=$(find "$spaced" -type f -o -type l -o -type d -name tarvelo3)
[ -z "$left" ] || fail "uninstall left: $left"
echo "uninstall: removed every file the install wrote, and share/doc/tarvelo3"

version=$(project_version)
deb=$(realpath -m "$BUILD_DIR")/tarvelo3_${version}_$(dpkg --print-architecture).deb
rm -f "$BUILD_DIR"/tarvelo3_*.deb
(cd "$BUILD_DIR" && logged cpack -G DEB)
echo "package: $(basename "$deb"), Depends: $(dpkg-deb --field "$deb" Depends)"
check_package "$deb"
mkdir "$stage/deb"
dpkg-deb --extract "$deb" "$stage/deb"
check_hardening "$stage/deb/usr/bin/Tarvelo3" || fail "package: its program lacks a protection"
! grep -qF ' .comment ' <<<"$(readelf --section-headers "$stage/deb/usr/bin/Tarvelo3")" ||
  fail "package: its program has a .comment section, which a stripped program has not"
logged tests/check_package_test.sh "$deb" || fail "the package check let a planted fault through"
echo "package check: fails each copy of the package with a fault planted in it"

ours=1
apt_get install -y --reinstall --allow-downgrades "$deb"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/Tarvelo3 | cmp -s - /usr/bin/Tarvelo3 ||
  fail "/usr/bin/Tarvelo3 is not the program just packaged"
TARVELO3_EXECUTABLE=/usr/bin/Tarvelo3 logged "$BUILD_DIR/tests/window_test" \
  --gtest_filter='Shown.WindowIsTitledAndMeasures450At50:TypedAs/Escape.EndsWithStatusZero/WithThePointerInside'
echo "package: installed; /usr/bin/Tarvelo3 ran to its first frame and ended with Escape"
