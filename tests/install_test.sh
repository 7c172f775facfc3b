#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What an install of the build given holds, one check at a time, as ctest
# runs them (tests/CMakeLists.txt, label install):
#   tests/install_test.sh CHECK BUILD
# The checks that read an install share one made by `install` into
# BUILD/install-tests/ under the prefix /opt/tarvelo3; those of a prefix
# with a space and a $ in it, one made by `install_quoted`. Nothing outside
# BUILD changes, and nothing is installed on the machine. With
# TARVELO3_PREFIX set (/usr), the checks that read an install read the one on
# this machine under that prefix instead: the Debian package's, as its
# autopkgtest does, BUILD then holding only what the checks write.
set -euo pipefail
check=${1:?usage: tests/install_test.sh CHECK BUILD}
build=$(realpath "${2:?usage: tests/install_test.sh CHECK BUILD}")
cd "$(dirname "$0")/.."
. scripts/lib.sh
. scripts/versions.sh
out=$build/install-tests
prefix=${TARVELO3_PREFIX:-/opt/tarvelo3}
installed=$out/stage$prefix
[ -z "${TARVELO3_PREFIX:-}" ] || installed=$prefix
quoted="$out/My \$Apps"
id=org.tarvelo3.Tarvelo3
entry=$installed/share/applications/$id.desktop
metainfo=$installed/share/metainfo/$id.metainfo.xml

fail() {
  echo "$*"
  exit 1
}

install() {
  rm -rf "$out/stage" "$build/install" # install/: left there by the installs of older versions
  mkdir -p "$out"
  quiet_unless_failing env DESTDIR="$out/stage" cmake --install "$build" --prefix /opt/tarvelo3
  [ ! -e "$build/install" ] || fail "installing wrote into the build tree: $build/install"
  echo "installed into $out/stage, under /opt/tarvelo3"
}

installed_files() {
  local file
  for file in bin/Tarvelo3 share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48}/apps/$id.png \
    share/man/man1/Tarvelo3.1.gz; do
    [ -f "$installed/$file" ] || fail "not installed: $file"
  done
  echo "installed: the program, its menu entry, metadata, icons and manual page"
}

menu_entry() {
  local findings
  grep -qx "Exec=$prefix/bin/Tarvelo3" "$entry" || fail "desktop entry: $(grep ^Exec "$entry")"
  grep -qx 'StartupWMClass=Tarvelo3' "$entry" || fail "desktop entry: no StartupWMClass=Tarvelo3"
  grep -qx 'StartupNotify=true' "$entry" || fail "desktop entry: no StartupNotify=true"
  grep -qx "Categories=Graphics;2DGraphics;" "$entry" || fail "desktop entry: $(grep ^Categories "$entry")"
  findings=$(desktop-file-validate "$entry" 2>&1) && [ -z "$findings" ] ||
    fail "desktop entry: $findings"
  echo "desktop entry: valid, starts $prefix/bin/Tarvelo3"
}

manual_page() {
  local findings
  findings=$(man --warnings -l "$installed/share/man/man1/Tarvelo3.1.gz" 2>&1 >/dev/null) &&
    [ -z "$findings" ] || fail "manual page: $findings"
  echo "manual page: renders without warnings"
}

# AppStream: at its most pedantic, nothing but what is accepted below by
# name, each for its reason: it has no homepage to give; its ID, which names
# its installed files, has capital letters; and it names its developer both
# ways, as <developer>, which AppStream 0.16 (Debian 12's) does not know, and
# as <developer_name>, which 0.16 reads and AppStream 1.0 calls deprecated.
# Then what software centres show of it: its developer, in both tags; the
# input it takes; the categories of its menu entry; what its release brings.
metainfo() {
  local wanted findings
  local accepted='url-homepage-missing|cid-contains-uppercase-letter|unknown-tag developer|developer-name-tag-deprecated'
  findings=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || true
  # The ID's capital letters are always noted: without that line, the
  # validator did not read the file.
  grep -q '^P: [^ ]*: cid-contains-uppercase-letter ' <<<"$findings" ||
    fail "metainfo: the validator did not read $metainfo: $findings"
  ! grep -E '^[EWIP]: ' <<<"$findings" | grep -qvE "^[EWIP]: [^ ]*: ($accepted)( |\$)" ||
    fail "metainfo: $findings"
  for wanted in "developer/name" "developer_name" "supports/control[.='keyboard']" \
    "supports/control[.='pointing']" "categories/category[.='Graphics']" \
    "categories/category[.='2DGraphics']" "releases/release[@version='$(project_version)']/description/p"; do
    [ "$(xmllint --xpath "count(/component/$wanted)" "$metainfo")" = 1 ] ||
      fail "metainfo: no $wanted"
  done
  echo "metainfo: $(appstreamcli --version | head -n 1): nothing but"
  grep -E '^[EWIP]: ' <<<"$findings" | sed 's/^/  /'
  echo "metainfo: its developer for AppStream 0.16 and 1.0, its input controls, its categories and its release's description"
}

# Under /usr, compose would read every package's metadata, and fail on
# another's: it reads a copy of the files of the package tarvelo3 alone.
appstream_compose() {
  local composed=$out/composed files=$installed
  rm -rf "$composed"
  if [ -n "${TARVELO3_PREFIX:-}" ]; then
    files=$composed/package$prefix
    mkdir -p "$composed/package"
    dpkg-query -L tarvelo3 | while read -r file; do
      if [ -L "$file" ] || [ ! -d "$file" ]; then echo "${file#/}"; fi
    done | tar -C / -cf - --no-recursion -T - | tar -C "$composed/package" -xf -
  fi
  quiet_unless_failing appstreamcli compose --no-color --prefix=/ --origin=tarvelo3 --result-root="$composed" \
    --data-dir="$composed/data" --icons-dir="$composed/icons" "$files"
  zcat "$composed"/data/*.xml.gz | grep -q "<id>$id</id>" || fail "compose found no $id component"
  # As PNG, or as JPEG XL, which AppStream 1.2 writes.
  compgen -G "$composed/icons/*/$id.png" >/dev/null || compgen -G "$composed/icons/*/$id.jxl" >/dev/null ||
    fail "compose found no icon for $id"
  echo "appstream: composed $id with its icon"
}

# A prefix with characters that the menu entry's Exec must quote.
install_quoted() {
  rm -rf "$quoted"
  quiet_unless_failing cmake --install "$build" --prefix "$quoted"
  echo "installed into \"$quoted\""
}

# With that prefix's bin on the PATH, as ~/.local/bin is, man finds the page.
man_finds_page() {
  local page
  page=$(env -u MANPATH PATH="$quoted/bin:$PATH" man -w Tarvelo3 2>&1) &&
    [ "$page" = "$quoted/share/man/man1/Tarvelo3.1.gz" ] || fail "man -w Tarvelo3: $page"
  echo "manual page: man finds it beside the program's bin on the PATH"
}

# The uninstall target takes back all that the last install wrote: an
# install into a prefix of its own, and its uninstall.
uninstall() {
  local left prefix="$out/Uninstalled \$Apps"
  rm -rf "$prefix"
  quiet_unless_failing cmake --install "$build" --prefix "$prefix"
  quiet_unless_failing cmake --build "$build" --target uninstall
  left=$(find "$prefix" -type f -o -type l)
  [ -z "$left" ] || fail "uninstall left: $left"
  echo "uninstall: removed every file the install wrote"
}

case $check in
install | installed_files | menu_entry | manual_page | metainfo | appstream_compose | install_quoted | \
  man_finds_page | uninstall) "$check" ;;
*) fail "no check is named $check" ;;
esac
