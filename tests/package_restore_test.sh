#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/package.sh failing (its build, with a fault planted) must leave the
# machine's Tarvelo3 as it was: put back where one was installed, and never
# removed where the script did not install it. Runs package.sh from a copy
# of the tree with the fault planted,
# and with apt-get, dpkg-query, dpkg-repack and sudo replaced by stand-ins
# that only say what was asked of them, so nothing on the machine changes.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
mkdir "$tree"
git ls-files -z | xargs -0 cp --parents -t "$tree"
echo 'message(FATAL_ERROR "a fault planted by package_restore_test.sh")' >>"$tree/CMakeLists.txt"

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
# checks what it asked of apt-get and dpkg-repack against the pattern that
# must not ($2) and those that must (the rest) be found.
expect() {
  local installed=$1 unwanted=$2 asked=$work/asked-$1 output=$work/output-$1 missing=
  shift 2
  : >"$asked"
  if INSTALLED=$installed ASKED=$asked PATH="$stand_ins:$PATH" BUILD_DIR="$work/build" \
    "$tree/scripts/package.sh" >"$output" 2>&1; then
    echo "FAILED: with Tarvelo3 installed: $installed, package.sh passed with its build failing"
    failures=$((failures + 1))
    return
  fi
  for wanted; do
    grep -qE "$wanted" "$asked" || missing=1
  done
  if [ -n "$missing" ] || grep -qE "$unwanted" "$asked"; then
    cat "$output" "$asked"
    echo "FAILED: with Tarvelo3 installed: $installed, package.sh asked the above"
    failures=$((failures + 1))
  else
    echo "passed: with Tarvelo3 installed: $installed, the failing package.sh left it as it was"
  fi
}
# Installed, it is saved before the build and put back after it fails.
expect yes 'remove' '^dpkg-repack tarvelo3$' \
  'apt-get .*install -y --reinstall --allow-downgrades .*/tarvelo3_0\.9_all\.deb'
expect no 'remove|install -y --reinstall'
echo "$((2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
