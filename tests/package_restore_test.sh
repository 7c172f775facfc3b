#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/package.sh with one of its checks failing (a menu entry of an
# unknown category) must leave the machine's Tarvelo3 as it was: put back
# where one was installed, and never removed where the script did not
# install it. Runs package.sh from a copy of the tree with the fault planted,
# and with apt-get, dpkg-query, dpkg-repack and sudo replaced by stand-ins
# that only say what was asked of them, so nothing on the machine changes.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
mkdir "$tree"
git ls-files -z | xargs -0 cp --parents -t "$tree"
sed -i 's/^Categories=.*/Categories=NoSuchCategory;/' "$tree/data/org.tarvelo3.Tarvelo3.desktop.in"

stand_ins=$work/bin
mkdir "$stand_ins"
# Every package is installed, for all architectures, and Tarvelo3 too where
# $INSTALLED says so; as dpkg-query -W -f='${db:Status-Status} ${Architecture}\n'
# says it.
cat >"$stand_ins/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" != tarvelo3 ] || [ "$INSTALLED" = yes ] || exit 1
echo "installed all"
EOF
cat >"$stand_ins/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$ASKED"
EOF
# A package of the version the machine "had".
cat >"$stand_ins/dpkg-repack" <<'EOF'
#!/bin/sh
echo "dpkg-repack $*" >>"$ASKED"
mkdir -p old/DEBIAN
printf 'Package: tarvelo3\nVersion: 0.9\nArchitecture: all\nMaintainer: x <x@x>\nDescription: x\n' >old/DEBIAN/control
dpkg-deb --build old tarvelo3_0.9_all.deb >/dev/null
rm -rf old
EOF
cat >"$stand_ins/sudo" <<'EOF'
#!/bin/sh
exec "$@"
EOF
chmod +x "$stand_ins"/*

failures=0
# Runs the copy's package.sh with Tarvelo3 installed or not ($1), and
# checks what it asked of apt-get against the pattern that must ($2) and the
# one that must not ($3) be found.
expect() {
  local installed=$1 wanted=$2 unwanted=$3 asked=$work/asked-$1 output=$work/output-$1
  : >"$asked"
  if INSTALLED=$installed ASKED=$asked PATH="$stand_ins:$PATH" BUILD_DIR="$work/build" \
    "$tree/scripts/package.sh" >"$output" 2>&1; then
    echo "FAILED: with Tarvelo3 installed: $installed, package.sh passed with a bad menu entry"
    failures=$((failures + 1))
    return
  fi
  if ! grep -q 'desktop entry: .*NoSuchCategory' "$output"; then
    cat "$output"
    echo "FAILED: with Tarvelo3 installed: $installed, package.sh failed before its menu entry check"
    failures=$((failures + 1))
  elif { [ -n "$wanted" ] && ! grep -qE "$wanted" "$asked"; } || grep -qE "$unwanted" "$asked"; then
    cat "$asked"
    echo "FAILED: with Tarvelo3 installed: $installed, package.sh asked the above"
    failures=$((failures + 1))
  else
    echo "passed: with Tarvelo3 installed: $installed, the failing package.sh left it as it was"
  fi
}
expect yes 'apt-get .*install -y --reinstall --allow-downgrades .*/tarvelo3_0\.9_all\.deb' 'remove'
expect no '' 'remove|install -y --reinstall'
echo "$((2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
