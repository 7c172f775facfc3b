#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests a Debian package of Tarvelo3 with piuparts, as Debian's archive tests
# every package, in a clean root of each Debian release named:
#   scripts/piuparts.sh DEB [SUITE ...]        SUITE: bookworm (the default), trixie, ...
# installs it, purges it, and installs it again after removing it, each time
# with nothing left behind or broken; an upgrade from an earlier version is
# tested where apt knows one, which it does not for a package built here.
# Needs root. piuparts makes each root from this machine's Debian archive,
# and removes it; nothing else is changed, beyond piuparts installed where
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
deb=$(realpath "${1:?usage: scripts/piuparts.sh DEB [SUITE ...]}")
shift
[ "$#" -gt 0 ] || set -- bookworm
[ "$(id -u)" -eq 0 ] || {
  echo "scripts/piuparts.sh needs root, as piuparts does, to make its roots and enter them"
  exit 1
}
echo "Tests $(basename "$deb") with piuparts (installed where missing) on $*, each in a root of its own, removed afterwards"
install_missing piuparts
mirror=$(debian_mirror)
for suite in "$@"; do
  ignores=()
  # From Debian 13 on, debconf leaves its own temporary folder behind in
  # every root; piuparts's own tests ignore it too.
  [ "$suite" = bookworm ] || ignores=(-i /var/cache/debconf/tmp.ci/)
  start=$SECONDS
  # The archive reached may be a snapshot, whose Release files are past
  # their date.
  logged piuparts --distribution="$suite" --mirror="$mirror" --no-check-valid-until \
    --tmpdir="${TMPDIR:-/var/tmp}" --install-remove-install --fail-if-inadequate "${ignores[@]}" \
    "$deb" || {
    echo "piuparts: $(basename "$deb") fails on $suite"
    exit 1
  }
  echo "piuparts: $(basename "$deb") passes on $suite ($((SECONDS - start)) s)"
done
