#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The hardening check (scripts/check-hardening.sh) passes the
# amd64 package given and fails each copy of it whose program lacks one
# protection: a copy with, in place of the program, one compiled without
#   pie          a position-independent executable;
#   stack        stack protection;
#   fortify      FORTIFY_SOURCE, calling strcpy, which the check names no
#                exception for;
#   cf           control-flow protection (no ENDBR64 where XMapWindow begins).
#   tests/hardening_check_test.sh tarvelo3_VERSION_amd64.deb
set -euo pipefail
deb=$(realpath "${1:?usage: tests/hardening_check_test.sh DEB}")
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program that stands in, built with every protection but the one
# that the fault's flags take away ("NAME FLAG ..."), and a copy of the
# package holding it.
planted() {
  local name flags tree
  read -r name flags <<<"$1"
  tree=$work/$name
  dpkg-deb --raw-extract "$deb" "$tree"
  # shellcheck disable=SC2086 # the flags, one word each
  printf '#include <string.h>\nint XMapWindow(int c, char **v) { char s[8]; strcpy(s, v[c - 1]); return s[0]; }\nint main(int c, char **v) { return XMapWindow(c, v); }\n' |
    gcc -x c - -o "$tree/usr/bin/Tarvelo3" -O2 -D_FORTIFY_SOURCE=2 -fPIE -pie -fstack-protector-strong \
      -fcf-protection -Wl,-z,relro,-z,now,--export-dynamic-symbol=XMapWindow $flags
  dpkg-deb --root-owner-group --build "$tree" "$work/$name.deb" >/dev/null
  echo "$work/$name.deb"
}

. tests/planted_packages.sh
check_fails_each_plant scripts/check-hardening.sh "$deb" planted "pie -fno-PIE -no-pie" \
  "stack -fno-stack-protector" "fortify -U_FORTIFY_SOURCE" "cf -fcf-protection=none"
