#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scripts' bind of a folder into a root (bind_as_slave, in
# scripts/lib.sh) leaves the host's side whole when it is unmounted
# lazily, as scripts/test-debian.sh unmounts it, even where the host's
# mounts are shared, as on a systemd machine. Run in a mount namespace of its
# own, with a shared tmpfs that has a mount under it standing in for /dev and
# /dev/pts; skipped (status 77) where no such namespace can be made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  namespace=(unshare --mount --propagation unchanged)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount --propagation unchanged)
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "skipped: no mount namespace can be made here"
    exit 77
  fi
  exec "${namespace[@]}" bash "$0" --inside
fi

# shellcheck source=../scripts/lib.sh
. "$here/../scripts/lib.sh"
work=$(mktemp -d)
trap 'umount -R "$work/host" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/host" "$work/root"
mount -t tmpfs host "$work/host"
mount --make-shared "$work/host"
mkdir "$work/host/pts"
mount -t tmpfs pts "$work/host/pts"

bind_as_slave "$work/host" "$work/root"
mountpoint -q "$work/root/pts" || {
  echo "FAIL: the bind does not hold what is mounted under the folder"
  exit 1
}
umount -l "$work/root"
if ! mountpoint -q "$work/host/pts"; then
  echo "FAIL: unmounting the bind took the host's own mount under the folder with it"
  exit 1
fi
echo "the host's mounts are whole after the bind is unmounted lazily"
