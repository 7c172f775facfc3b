#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the AppStream metadata of the Debian package given as lintian does,
# with the validator of the machine it runs on (appstreamcli validate-tree
# on the package's files), and fails on any error or warning but one:
# url-homepage-missing, since Tarvelo3 has no homepage to name. Lintian of
# Debian 13 and later reports any such finding by one tag,
# appstream-metadata-validation-failed, that names none; CI suppresses that
# tag by name and runs this check beside it, so that no other finding hides
# behind the homepage.
#   scripts/check-appstream.sh tarvelo3_VERSION_ARCH.deb
set -euo pipefail
deb=${1:?usage: scripts/check-appstream.sh DEB}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work/tree"
status=0
findings=$(appstreamcli validate-tree --no-net --no-color "$work/tree" 2>&1) || status=$?
# The metadata's own file is named: without it, the validator read none.
grep -q '^org\.tarvelo3\.Tarvelo3\.metainfo\.xml$' <<<"$findings" || {
  echo "$findings"
  echo "appstream: the validator read no metadata of Tarvelo3 in $deb"
  exit 1
}
others=$(grep -E '^ *[EW]: ' <<<"$findings" | grep -vE '^ *W: [^ ]*: url-homepage-missing( |$)' || true)
[ -z "$others" ] || {
  echo "$findings"
  echo "appstream: $(basename "$deb"): findings other than url-homepage-missing:"
  echo "$others"
  exit 1
}
# A validator that fails gives a reason: one of the findings accepted.
[ "$status" -eq 0 ] || grep -qE '^ *W: ' <<<"$findings" || {
  echo "$findings"
  echo "appstream: validate-tree failed with status $status, naming no finding"
  exit 1
}
echo "appstream: $(appstreamcli --version | head -n 1): validate-tree finds no error or warning in" \
  "$(basename "$deb"), url-homepage-missing aside"
