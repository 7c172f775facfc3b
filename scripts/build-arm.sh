#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Tarvelo3 for ARM Debian, as on the Raspberry Pi:
#   scripts/build-arm.sh [arm64|armhf ...]     (both by default)
# For each architecture, build-arm/ARCH/ gets a sysroot unpacked from that
# architecture's Debian packages (once) and the program, built against it,
# for the tests under qemu (scripts/test.sh arm-tests). (The Debian packages for
# ARM are scripts/package.sh's.) The machine's dpkg architectures and apt
# configuration are left as they are. With TARVELO3_FETCH_ONLY set, it only
# installs and makes the sysroots.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(arm64 armhf)
for arch in "${architectures[@]}"; do
  case $arch in arm64 | armhf) ;; *) echo "unknown architecture: $arch (arm64 or armhf)" >&2 && exit 2 ;; esac
done
echo "Installs, where missing, the cross compilers and mmdebstrap; changes nothing else"
install_packages arm

# What the program is built and run against, as packages.txt lists it.
mapfile -t SYSROOT_PACKAGES < <(packages_of arm-sysroot)

# Unpacks the packages of `arch` from the machine's own Debian release and
# archive, with no dpkg database and no architecture added to the machine,
# into $dir/sysroot.
make_sysroot() {
  local arch=$1 dir=$2 suite sources=() log
  [ "$(cat "$dir/sysroot.done" 2>/dev/null)" != "${SYSROOT_PACKAGES[*]}" ] || return 0
  rm -rf "$dir/sysroot" "$dir/packages"
  mkdir -p "$dir/sysroot"
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  [ -f /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
  log=$dir/sysroot.log
  mmdebstrap_to_tar --variant=extract --architectures="$arch" --format=tar \
    --include="$(IFS=,; echo "${SYSROOT_PACKAGES[*]}")" "$suite" - "${sources[@]}" 2>"$log" |
    tar -x --no-same-owner --exclude=./dev -C "$dir/sysroot" || {
    cat "$log"
    return 1
  }
  echo "${SYSROOT_PACKAGES[*]}" >"$dir/sysroot.done"
  echo "$arch: a sysroot of ${SYSROOT_PACKAGES[*]} and what they need, in $dir/sysroot"
}

for arch in "${architectures[@]}"; do
  dir=$PWD/build-arm/$arch
  mkdir -p "$dir"
  make_sysroot "$arch" "$dir"
  [ -z "${TARVELO3_FETCH_ONLY:-}" ] || continue
  quiet_unless_failing cmake --preset "$arch"
  quiet_unless_failing cmake --build --preset "$arch" --parallel "$(nproc)"
  echo "$arch: $dir/build/Tarvelo3"
done
