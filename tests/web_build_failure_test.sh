#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/build-web.sh, when the web page cannot be built, fails and shows
# why: run from a copy of the tree with no web build yet and npm pointed at
# a registry that refuses every connection, its output must carry npm's own
# error. It installs nothing: skipped, naming them, where the packages the
# script needs are missing, and the script is told to install nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
missing=()
for package in $(packages_of web); do is_installed "$package" || missing+=("$package"); done
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] || {
  echo "skipped: not installed: ${missing[*]}"
  exit 77
}
export TARVELO3_INSTALL_NOTHING=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git ls-files -z | xargs -0 cp --parents -t "$work"

status=0
npm_config_registry=http://127.0.0.1:9/ "$work/scripts/build-web.sh" >"$work/output" 2>&1 ||
  status=$?
if [ "$status" -eq 0 ]; then
  cat "$work/output"
  echo "FAILED: build-web.sh passed with no way to fetch the Closure Compiler"
  exit 1
fi
if ! grep -q 'ECONNREFUSED' "$work/output"; then
  cat "$work/output"
  echo "FAILED: build-web.sh failed (status $status) without npm's reason"
  exit 1
fi
echo "passed: build-web.sh failed (status $status), showing npm's reason:"
grep 'ECONNREFUSED' "$work/output" | head -n 3
