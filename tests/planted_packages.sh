# SPDX-License-Identifier: MIT
# Sourced by the tests of the checks that read a Debian package
# (hardening_check_test.sh, appstream_check_test.sh): the check passes the
# package itself and fails each copy of it with a fault planted.
# shellcheck shell=bash

# check_fails_each_plant CHECK DEB PLANT FAULT ...: runs CHECK on DEB, then on
# the copy that `PLANT FAULT` makes of it (printing the copy's path) for each
# FAULT, whose first word names it; fails, saying which, unless CHECK passes
# DEB and fails every copy. Its logs go in $work, the caller's folder.
check_fails_each_plant() {
  local check=$1 deb=$2 plant=$3 fault copy status=0 log=${work:?work names no folder}/log
  shift 3
  "$check" "$deb" >"$log" 2>&1 || {
    cat "$log"
    echo "FAIL: the package itself does not pass $check"
    status=1
  }
  for fault; do
    copy=$("$plant" "$fault") || {
      status=1
      continue
    }
    if "$check" "$copy" >"$log" 2>&1; then
      cat "$log"
      echo "FAIL: ${fault%% *}: $check passed the package with that fault"
      status=1
    else
      echo "ok: ${fault%% *}: $check fails the package with that fault"
    fi
  done
  return "$status"
}
