#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing and cross-builds Tarvelo3 for 64-bit Windows with
# mingw-w64: build-windows/Tarvelo3.exe, a GUI program that needs no DLL but
# those Windows has, and build-windows/Tarvelo3-VERSION-win64.zip with the
# README and the licence. GLUT is freeglut, built here as a static library
# from Debian's own source package, as a drop-in GLUT (GL/glut.h, libglut.a).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
install_missing "${WINDOWS_PACKAGES[@]}"
out=$PWD/build-windows
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
glut=$out/freeglut

# apt-get source needs a source index. Where the machine has none, one is
# made from its own binary sources: the same archives, suites and keys.
ensure_source_index() {
  apt-get indextargets --format '$(CREATED_BY)' | grep -qx Sources && return 0
  echo "Adding source entries beside the machine's own apt sources"
  local list=/etc/apt/sources.list.d/tarvelo3-sources
  # The deb822 files where there are any, else the one-line list: an archive
  # named in both, with its key in one only, would make apt refuse both.
  if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
    cat /etc/apt/sources.list.d/*.sources | sed 's/^Types:.*/Types: deb-src/' |
      as_root tee "$list.sources" >/dev/null
  else
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -n 's/^deb /deb-src /p' | as_root tee "$list.list" >/dev/null
  fi
  as_root apt-get update
}

if [ ! -f "$glut/lib/libglut.a" ]; then
  ensure_source_index
  source=$out/freeglut-source
  rm -rf "$source" && mkdir -p "$source"
  (cd "$source" && apt-get source --quiet freeglut >/dev/null)
  tree=$(find "$source" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*')
  cmake -S "$tree" -B "$source/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$glut" \
    -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON \
    -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_REPLACE_GLUT=ON >/dev/null
  cmake --build "$source/build" --parallel "$(nproc)" >/dev/null
  cmake --install "$source/build" >/dev/null
  echo "freeglut: built from $(basename "$tree") into $glut"
fi

cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DTARVELO3_STATIC_GLUT=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DGLUT_INCLUDE_DIR="$glut/include" -DGLUT_glut_LIBRARY_RELEASE="$glut/lib/libglut.a"
cmake --build "$out" --parallel "$(nproc)"
(cd "$out" && cpack -G ZIP >/dev/null)
echo "built: $out/Tarvelo3.exe, $(cd "$out" && ls Tarvelo3-*.zip)"
