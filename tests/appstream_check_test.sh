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

# A copy of the package whose metadata the sed expression given changes.
planted() {
  local name=$1 tree=$work/$1 metainfo
  dpkg-deb --raw-extract "$deb" "$tree"
  metainfo=$tree/usr/share/metainfo/org.tarvelo3.Tarvelo3.metainfo.xml
  cp "$metainfo" "$work/before"
  sed -i "$2" "$metainfo"
  ! cmp -s "$metainfo" "$work/before" || {
    echo "FAIL: $name: the fault could not be planted" >&2
    return 1
  }
  (cd "$tree" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
  dpkg-deb --root-owner-group --build "$tree" "$work/$name.deb" >/dev/null
  echo "$work/$name.deb"
}

status=0
scripts/check-appstream.sh "$deb" >"$work/log" 2>&1 || {
  cat "$work/log"
  echo "FAIL: the package itself does not pass"
  status=1
}
for fault in "license|/<metadata_license>/d" 'date|s|date="[^"]*"|date="soon"|'; do
  name=${fault%%|*}
  copy=$(planted "$name" "${fault#*|}") || {
    status=1
    continue
  }
  if scripts/check-appstream.sh "$copy" >"$work/log" 2>&1; then
    cat "$work/log"
    echo "FAIL: $name: the check passed a package whose metadata has that fault as well"
    status=1
  else
    echo "ok: $name: $(tail -n 1 "$work/log")"
  fi
done
exit "$status"
