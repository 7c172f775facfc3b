#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# web/check_imports.js, which the web build runs, must let the program's
# module through with window.js as it is, and stop it, naming the call, where
# window.js lacks one that the module makes: here, with glFlush taken out.
#   check_imports_test.sh NODE MODULE.wasm
set -euo pipefail
node=$1 module=$2
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$node" web/check_imports.js "$module" web/window.js || {
  echo "FAILED: the module was refused with window.js as it is"
  exit 1
}
sed '/^    glFlush:/d' web/window.js >"$work/window.js"
if cmp -s web/window.js "$work/window.js"; then
  echo "FAILED: window.js has no glFlush line to take out"
  exit 1
fi
if "$node" web/check_imports.js "$module" "$work/window.js" 2>"$work/error"; then
  echo "FAILED: the module was let through with window.js lacking glFlush"
  exit 1
fi
grep -q 'env\.glFlush' "$work/error" || {
  cat "$work/error"
  echo "FAILED: the refusal does not name env.glFlush"
  exit 1
}
echo "passed: $(cat "$work/error")"
