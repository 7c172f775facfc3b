#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AppStream check (scripts/check-appstream.sh) passes the package given
# and fails each copy of it whose metadata has a second fault planted beside
# the missing homepage:
#   license   no metadata licence (an error);
#   date      a release's date that is no date (a warning).
#   tests/appstream_check_test.sh tarvelo3_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "${1:?usage: tests/appstream_check_test.sh DEB}")
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the package whose metadata the fault's sed expression changes
# ("NAME EXPRESSION").
planted() {
  local name expression tree metainfo
  read -r name expression <<<"$1"
  tree=$work/$name
  dpkg-deb --raw-extract "$deb" "$tree"
  metainfo=$tree/usr/share/metainfo/org.tarvelo3.Tarvelo3.metainfo.xml
  cp "$metainfo" "$work/before"
  sed -i "$expression" "$metainfo"
  ! cmp -s "$metainfo" "$work/before" || {
    echo "FAIL: $name: the fault could not be planted" >&2
    return 1
  }
  (cd "$tree" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
  dpkg-deb --root-owner-group --build "$tree" "$work/$name.deb" >/dev/null
  echo "$work/$name.deb"
}

. tests/planted_packages.sh
check_fails_each_plant scripts/check-appstream.sh "$deb" planted "license /<metadata_license>/d" \
  'date s|date="[^"]*"|date="soon"|'
