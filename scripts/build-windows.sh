#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing and cross-builds Tarvelo3 for 64-bit Windows with
# mingw-w64: build-windows/Tarvelo3.exe, a GUI program that needs no DLL but
# those Windows has, and build-windows/Tarvelo3-VERSION-win64.zip with a
# README.txt for its users, the licence, and the notices of what is linked
# into the exe (freeglut's and the mingw-w64 runtime's) in licenses/. GLUT is freeglut, built here as a static library
# from Debian's own source package, as a drop-in GLUT (GL/glut.h, libglut.a).
# With TARVELO3_FETCH_ONLY set, it only installs and fetches what that needs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
echo "Installs, where missing, mingw-w64 and the tools below; fetches freeglut's source with an apt state of its own, leaving the machine's apt configuration as it is"
install_packages windows
out=$PWD/build-windows
toolchain=$PWD/windows/mingw-w64-x86_64.cmake
glut=$out/freeglut

# Downloads freeglut's Debian source package into the folder given. apt-get
# source needs a source index, which is fetched with a source list and an
# apt state of the script's own: deb-src entries for the Debian archives that
# the machine takes its packages from, signed by Debian's archive keys. The
# machine's apt configuration, lists and cache are never touched.
fetch_freeglut_source() {
  local into=$1 apt=$out/apt
  rm -rf "$apt"
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Created-By: Packages' 'Origin: Debian' 2>"$apt/log" | sort -u |
    sed 's|^|deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] |' >"$apt/sources.list"
  [ -s "$apt/sources.list" ] || {
    cat "$apt/log"
    echo "None of the machine's apt sources is a Debian archive, where freeglut's source would be"
    return 1
  }
  # apt runs as whoever runs this, without switching to its own user for the
  # download: the state is the script's own, and in a user namespace (as
  # reprotest makes one) that switch is not allowed.
  local options=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
  apt-get "${options[@]}" update >>"$apt/log" 2>&1 &&
    (cd "$into" && apt-get "${options[@]}" source freeglut) >>"$apt/log" 2>&1 || {
    cat "$apt/log"
    return 1
  }
  rm -rf "$apt"
}

# freeglut's source, fetched once; with TARVELO3_FETCH_ONLY set, that is all.
source=$out/freeglut-source
if [ ! -f "$source/fetched" ]; then
  rm -rf "$source" && mkdir -p "$source"
  fetch_freeglut_source "$source"
  touch "$source/fetched"
fi
if [ -n "${TARVELO3_FETCH_ONLY:-}" ]; then
  echo "fetched: freeglut's source, into $source"
  exit 0
fi

tree=$(find "$source" -mindepth 1 -maxdepth 1 -type d -name 'freeglut-*')
if [ ! -f "$glut/lib/libglut.a" ]; then
  quiet_unless_failing cmake -S "$tree" -B "$source/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$glut" \
    -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON \
    -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_REPLACE_GLUT=ON
  quiet_unless_failing cmake --build "$source/build" --parallel "$(nproc)"
  quiet_unless_failing cmake --install "$source/build"
  echo "freeglut: built from $(basename "$tree") into $glut"
fi

# The licence notices that the static libraries linked into the exe may
# owe (windows/notices.txt): freeglut's, from its source, with its source
# files, whose own notices the install reads for those linked in; and the
# mingw-w64 runtime's, as Debian's package of it records them.
rm -rf "$out/notices"
mkdir -p "$out/notices/freeglut-sources"
cp "$tree/COPYING" "$out/notices/freeglut.txt"
(cd "$tree/src" && find . -name '*.c' -exec cp --parents {} "$out/notices/freeglut-sources/" \;)
cp "$(dpkg-query -L mingw-w64-x86-64-dev | grep '/copyright$')" "$out/notices/mingw-w64.txt"

# The windows preset, which finds that freeglut in $glut.
quiet_unless_failing cmake --preset windows
quiet_unless_failing cmake --build --preset windows --parallel "$(nproc)"
(cd "$out" && quiet_unless_failing cpack -G ZIP)
echo "built: $out/Tarvelo3.exe, $(cd "$out" && ls Tarvelo3-*.zip)"
