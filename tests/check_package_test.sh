#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package check (check_package, in scripts/setup.sh) passes the package
# given and fails each copy of it with one fault planted, lintian seeing to
# the package and AppStream's validator to its metadata:
#   tests/check_package_test.sh tarvelo3_VERSION_ARCH.deb
# - its menu entry group-writable, as a checkout under umask 002 gave it;
# - its metadata without a summary, an AppStream error that lintian reports
#   by the one warning it gives for all of them (where its lintian checks
#   AppStream metadata at all: Debian 13's and later).
set -euo pipefail
deb=$(realpath "${1:?usage: tests/check_package_test.sh DEB}")
cd "$(dirname "$0")/.."
. scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=org.tarvelo3.Tarvelo3

# A copy of the package with the change given (a command run in its
# unpacked tree) made to it, and its md5sums made again.
planted() {
  local name=$1 tree=$work/$1
  shift
  dpkg-deb --raw-extract "$deb" "$tree"
  (cd "$tree" && "$@" &&
    find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum >DEBIAN/md5sums)
  dpkg-deb --root-owner-group --build "$tree" "$work/$name.deb" >/dev/null
  echo "$work/$name.deb"
}
group_writable() { chmod 0664 "usr/share/applications/$id.desktop"; }
without_summary() { sed -i '/<summary>/d' "usr/share/metainfo/$id.metainfo.xml"; }

status=0
check_package "$deb" >"$work/log" 2>&1 || {
  cat "$work/log"
  echo "FAIL: the package itself does not pass"
  status=1
}
faults=(group_writable)
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
  faults+=(without_summary)
else
  echo "skipped: without_summary, as this lintian does not check AppStream metadata"
fi
for fault in "${faults[@]}"; do
  if check_package "$(planted "$fault" "$fault")" >"$work/log" 2>&1; then
    cat "$work/log"
    echo "FAIL: the package with its $fault passes"
    status=1
  else
    echo "the package with its $fault fails, as it must"
  fi
done
exit "$status"
