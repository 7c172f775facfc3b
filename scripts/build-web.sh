#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing and builds the web page with Emscripten:
# build-web/Tarvelo3.html, one file with its stylesheet and script inline,
# and a copy alone in build-web/page/. Open Tarvelo3.html from its file, or
# serve it from any static file server. With TARVELO3_FETCH_ONLY set, it
# only installs and fetches the tools it builds with.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
install_packages web
# npm for the Closure Compiler: Debian's, unless the machine's Node.js brings
# its own (NodeSource's does, and refuses Debian's).
command -v npm >/dev/null || install_packages npm
# Debian's emscripten runs on Debian's node, whose modules live here; another
# node on the PATH would not find them.
export NODE_PATH=/usr/share/nodejs
out=build-web
# The Closure Compiler, at the version that web/package-lock.json names,
# installed from npm into the build folder, with npm's cache there too; once,
# until the lock file changes.
tools=$out/tools
if ! cmp -s web/package-lock.json "$tools/installed.lock"; then
  mkdir -p "$tools"
  cp web/package.json web/package-lock.json "$tools/"
  # An unreachable registry fails within a minute, not after npm's own
  # five-minute wait and its retries.
  quiet_unless_failing npm ci --prefix "$tools" --cache "$PWD/$tools/npm-cache" --no-audit --no-fund \
    --no-update-notifier --fetch-timeout=15000 --fetch-retries=1 || {
    echo "could not fetch the Closure Compiler from the npm registry"
    exit 1
  }
  cp web/package-lock.json "$tools/installed.lock"
fi
if [ -n "${TARVELO3_FETCH_ONLY:-}" ]; then
  echo "fetched: the Closure Compiler, into $tools"
  exit 0
fi
# The web preset, in $out, with Emscripten's toolchain that emcmake adds.
quiet_unless_failing emcmake cmake --preset web
quiet_unless_failing cmake --build --preset web --parallel "$(nproc)"
# The page's own files alone, to serve without the rest of the build tree.
rm -rf "$out/page" && mkdir "$out/page"
cp "$out/Tarvelo3.html" "$out/page/"
echo "built: $out/Tarvelo3.html, $(stat -c %s "$out/Tarvelo3.html") bytes, $(gzip -9 < "$out/Tarvelo3.html" | wc -c) gzipped"
