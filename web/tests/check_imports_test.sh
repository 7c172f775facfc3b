#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# web/check_imports.js, which the web build runs, must let the program's
# module through with window.js as it is, and stop it, naming the call,
# where window.js lacks one that the module makes (here, with glFlush taken
# out), gives one with another number of parameters (glFlush taking one),
# or only inherits it (the module, its import of glutInit renamed toString,
# which every object has).
#   check_imports_test.sh NODE WASM_OBJDUMP MODULE.wasm
set -euo pipefail
node=$1 objdump=$2 module=$3
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$node" web/check_imports.js "$objdump" "$module" web/window.js || {
  echo "FAILED: the module was refused with window.js as it is"
  exit 1
}
failures=0
# refused WHAT MODULE WINDOW_JS TEXT: the check must refuse them, saying TEXT.
refused() {
  local what=$1 wasm=$2 layer=$3 text=$4
  if cmp -s web/window.js "$layer" && cmp -s "$module" "$wasm"; then
    echo "FAILED: $what: nothing was changed to plant it"
    failures=$((failures + 1))
  elif "$node" web/check_imports.js "$objdump" "$wasm" "$layer" 2>"$work/error"; then
    echo "FAILED: $what: the module was let through"
    failures=$((failures + 1))
  elif ! grep -qF "$text" "$work/error"; then
    cat "$work/error"
    echo "FAILED: $what: the refusal does not say \"$text\""
    failures=$((failures + 1))
  else
    echo "passed: $what: $(cat "$work/error")"
  fi
}
sed '/^    glFlush:/d' web/window.js >"$work/without.js"
refused "glFlush missing" "$module" "$work/without.js" "env.glFlush is not there"
sed 's/^    glFlush: function () {/    glFlush: function (unused) {/' web/window.js >"$work/arity.js"
refused "glFlush taking a parameter" "$module" "$work/arity.js" \
  "env.glFlush takes 1 parameter, and the module passes 0"
python3 - "$module" "$work/toString.wasm" <<'PYTHON'
import sys
module = open(sys.argv[1], "rb").read()
# The import's name as the module holds it, its length first.
open(sys.argv[2], "wb").write(module.replace(b"\x08glutInit", b"\x08toString", 1))
PYTHON
refused "an import named toString" "$work/toString.wasm" web/window.js "env.toString is not there"
[ "$failures" -eq 0 ]
