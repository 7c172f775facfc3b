#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Tarvelo3 for ARM Debian, as on the Raspberry Pi:
#   scripts/build-arm.sh [arm64|armhf ...]     (both by default)
# For each architecture, build-arm/ARCH/ gets a sysroot unpacked from that
# architecture's Debian packages (once), the program, built with Debian's
# hardening flags, and its Debian package, tarvelo3_VERSION_ARCH.deb, with
# its dependencies read off the executable, checked with lintian. The
# machine's dpkg architectures and apt configuration are left as they are.
# With TARVELO3_FETCH_ONLY set, it only installs and makes the sysroots.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(arm64 armhf)
for arch in "${architectures[@]}"; do
  case $arch in arm64 | armhf) ;; *) echo "unknown architecture: $arch (arm64 or armhf)" >&2 && exit 2 ;; esac
done
echo "Installs, where missing, the cross compilers, mmdebstrap and the package tools; changes nothing else"
install_missing "${BUILD_PACKAGES[@]}" "${ARM_PACKAGES[@]}"

# What the program is built and run against, with their dependencies: the
# C and C++ runtimes, freeglut, GLU, Xlib, and Mesa's OpenGL with its
# software renderer, for the tests under emulation.
SYSROOT_PACKAGES=(libc6-dev libstdc++6 libgcc-s1 libglut-dev libglu1-mesa-dev libx11-dev
  libgl1-mesa-dri libglx-mesa0)

# Unpacks the packages of `arch` from the machine's own Debian release and
# archive, with no dpkg database and no architecture added to the machine,
# into $dir/sysroot, and each package on its own, with its control files, as
# $dir/packages/debian/PACKAGE/, where dpkg-shlibdeps finds which package
# brings a library.
make_sysroot() {
  local arch=$1 dir=$2 suite sources=() deb log
  [ -f "$dir/sysroot.done" ] && return 0
  rm -rf "$dir/sysroot" "$dir/packages"
  mkdir -p "$dir/sysroot" "$dir/packages/debian"
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  [ -f /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
  log=$dir/sysroot.log
  mmdebstrap_to_tar --variant=extract --architectures="$arch" --skip=cleanup/apt/cache --format=tar \
    --include="$(IFS=,; echo "${SYSROOT_PACKAGES[*]}")" "$suite" - "${sources[@]}" 2>"$log" |
    tar -x --no-same-owner --exclude=./dev -C "$dir/sysroot" || {
    cat "$log"
    return 1
  }
  for deb in "$dir"/sysroot/var/cache/apt/archives/*.deb; do
    dpkg-deb --raw-extract "$deb" "$dir/packages/debian/$(dpkg-deb --field "$deb" Package)"
  done
  printf 'Source: tarvelo3\n\nPackage: tarvelo3\nArchitecture: %s\n' "$arch" \
    >"$dir/packages/debian/control"
  touch "$dir/sysroot.done"
  echo "$arch: sysroot of $(ls "$dir/packages/debian" | grep -vc '^control$') packages in $dir/sysroot"
}

for arch in "${architectures[@]}"; do
  dir=$PWD/build-arm/$arch
  mkdir -p "$dir"
  make_sysroot "$arch" "$dir"
  [ -z "${TARVELO3_FETCH_ONLY:-}" ] || continue
  (
    export_debian_build_flags "$arch"
    # The architecture's preset, with its sysroot and packages in $dir.
    logged cmake --preset "$arch"
    logged cmake --build --preset "$arch" --parallel "$(nproc)"
  )
  rm -f "$dir"/build/tarvelo3_*.deb
  (cd "$dir/build" && logged cpack -G DEB)
  deb=$(ls "$dir"/build/tarvelo3_*_"$arch".deb)
  check_package "$deb"
  echo "$arch: $dir/build/Tarvelo3, $deb"
  echo "  Depends: $(dpkg-deb --field "$deb" Depends)"
done
