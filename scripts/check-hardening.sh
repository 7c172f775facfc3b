#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#   scripts/check-hardening.sh DEB
# Fails unless the program in the Debian package given has every protection
# that hardening-check looks for, as far as Debian's toolchain for the
# package's architecture can give it. What it cannot give, and so passes:
# - FORTIFY_SOURCE checks only the calls that the program writes and whose
#   target the compiler can size. memcpy, with which std::string copies the
#   startup ID into storage it has just made, and memset, which GCC calls
#   itself on armhf to clear a structure given as `= {}`, stay unchecked;
#   any other unprotected call fails.
# - Control-flow protection marks a program only where every object linked
#   into it is marked, and the start-up files of Debian 12 and 13 (Scrt1.o)
#   are not, so hardening-check finds no mark. The program's own code must
#   have it: its exported XMapWindow must begin with ENDBR64 on amd64
#   (-fcf-protection), PACIASP or BTI on arm64 (-mbranch-protection); armhf
#   has none to give.
# - Stack clash protection shows only in a function with a frame large
#   enough to probe, which the program has none of: hardening-check says
#   "unknown", which it does not count as a failure.
set -euo pipefail
deb=${1:?usage: scripts/check-hardening.sh DEB}
skip=(--nofortify --nocfprotection) objdump=objdump
arch=$(dpkg-deb --field "$deb" Architecture)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb --extract "$deb" "$tree"
# Debian 13's hardening-check looks for branch protection, arm64's, in
# every program, whatever its architecture.
if [ "$arch" != arm64 ] && grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1)"; then
  skip+=(--nobranchprotection)
fi
# What it skips it still reports, unprotected calls and all.
report=$(hardening-check --verbose "${skip[@]}" "$tree/usr/bin/Tarvelo3") || {
  echo "$report"
  exit 1
}
unprotected=$(sed -n 's/^\tunprotected: //p' <<<"$report" | { grep -vxE 'memcpy|memset' || true; } | tr '\n' ' ')
case $arch in
amd64) marks=endbr64 ;;
arm64) marks='paciasp|bti' objdump=aarch64-linux-gnu-objdump ;;
*) marks= ;;
esac
[ -z "$marks" ] || marks=$("$objdump" --disassemble "$tree/usr/bin/Tarvelo3" |
  awk '/<XMapWindow(@@Base)?>:$/ { getline; print; exit }' | grep -cwE "$marks" || true)
[ -z "$unprotected" ] || {
  echo "$report"
  echo "hardening-check: $arch: unprotected calls of $unprotected"
  exit 1
}
[ "${marks:-1}" != 0 ] || {
  echo "hardening-check: $arch: the program was not compiled with control-flow protection"
  exit 1
}
echo "hardening-check: $(basename "$deb"): all that Debian's $arch toolchain gives"
