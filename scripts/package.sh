#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Tarvelo3's Debian packages from the committed tree, as Debian does:
#   scripts/package.sh [--release TAG] [ARCH ...]   ARCH: amd64, arm64, armhf (all by default)
#   scripts/package.sh --source                     the source package alone
# Into build-debian/out/ (build-debian/TAG/ for a release) it writes the
# source package and builds it with sbuild for each architecture, in a clean
# chroot of this machine's Debian release (made once): natively, or
# cross-built. lintian, at its most pedantic, must then find no error and no
# warning, and every program must have all the hardening its toolchain can
# give. The version is scripts/versions.sh's package_version (see
# docs/packagers.md). sbuild's unshare mode needs subordinate IDs: where the
# user has none, some are added until the script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
. scripts/versions.sh
work=$PWD/build-debian
ref=HEAD out=$work/out source_only=''
case ${1:-} in
--release)
  ref=${2:?usage: scripts/package.sh [--release TAG] [ARCH ...] | --source}
  out=$work/$ref
  shift 2
  ;;
--source) source_only=1 && shift ;;
esac
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(amd64 arm64 armhf)
for arch in "${architectures[@]}"; do
  case $arch in amd64 | arm64 | armhf) ;; *) echo "unknown architecture: $arch" >&2 && exit 2 ;; esac
done
# The source package alone needs no chroot: only git and dpkg-source.
if [ -n "$source_only" ]; then
  echo "Installs, where missing, git and dpkg-dev; writes the source package into build-debian/out/"
  install_packages git dpkg-dev
else
  # sbuild's unshare mode builds in a user namespace: where none can be made,
  # in a chroot or a container that forbids them, it would fail only after
  # the chroot is made, so this says so first.
  unshare --user --map-root-user true 2>/dev/null || {
    echo "package: sbuild's unshare mode needs user namespaces, and none can be made here" \
      "(unshare --user fails: in a chroot, or a container that forbids them). Run it where" \
      "they can be made, or build the package here with dpkg-buildpackage -b -us -uc (README.md)" >&2
    exit 1
  }
  echo "Installs, where missing, sbuild and the package tools; adds subordinate IDs for $(id -un) only where it has none, until it ends"
  install_packages debian
fi

fail() {
  echo "package: $*"
  exit 1
}

# Removes the override of the tag named from the overrides file given, and
# the file where nothing but comments is left.
drop_override() {
  sed -i "/^[^#]*: $2\$/d" "$1"
  grep -q '^[^#[:space:]]' "$1" || rm "$1"
}

machine=$(dpkg --print-architecture)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The chroot's tarball may be one made before, elsewhere: $TARVELO3_CHROOTS
# names the folder that holds it.
tarball=${TARVELO3_CHROOTS:-$work}/$suite-$machine.tar.zst
if [ "$ref" = HEAD ]; then
  version=$(package_version) || fail "$version"
else
  version=$(git show "$ref:debian/changelog" | dpkg-parsechangelog -l- -SVersion) ||
    fail "no release tagged $ref"
fi
upstream=${version%-*}

hold_debian_folder
if [ -z "$source_only" ]; then
  trap remove_subordinate_ids EXIT
  add_subordinate_ids
fi

# A buildd chroot of this Debian release.
[ -n "$source_only" ] || [ -s "$tarball" ] || {
  root_tarball "$tarball" "$suite" --variant=buildd || fail "could not make the chroot of $suite"
  echo "package: a $suite buildd chroot in $tarball"
}

# The source package. The tree as git archives the commit, or, without git,
# as it is, less what building in it leaves (the folders .gitignore names);
# tarred the same way from either, so that a release made again from its
# source tarball makes the same upstream tarball.
rm -rf "$out"
tree=$out/tarvelo3-$upstream
mkdir -p "$tree"
if [ -e .git ]; then
  [ "$ref" != HEAD ] || [ -z "$(git status --porcelain)" ] ||
    fail "uncommitted changes: commit or stash them first"
  git archive --format=tar "$ref" | tar -x -C "$tree"
  echo "$version" >"$tree/data/version"
else
  tar -c --exclude=./.git --exclude="./build*" --exclude=./dist . | tar -x -C "$tree"
fi
# No file's mode from the umask of whoever made the tree: dpkg-source packs
# debian/ with the modes it finds.
chmod -R go-w "$tree"
orig=$out/tarvelo3_$upstream.orig.tar.gz
committed=$(commit_time "$ref")
(cd "$out" && tar --create --sort=name --mtime="@$committed" --owner=0 --group=0 --numeric-owner \
  --mode=go-w "tarvelo3-$upstream" | gzip -9n >"$orig")
if [ "$version" != "$(dpkg-parsechangelog -l "$tree/debian/changelog" -SVersion)" ]; then
  entry=$tree/debian/changelog.new
  {
    echo "tarvelo3 ($version) $(dpkg-parsechangelog -SDistribution); urgency=medium"
    echo
    echo "  * A build of commit ${upstream##*.g}, after the release $(dpkg-parsechangelog -SVersion)."
    echo
    echo " -- $(dpkg-parsechangelog -SMaintainer)  $(date -u -R -d "@$committed")"
    echo
    cat "$tree/debian/changelog"
  } >"$entry"
  mv "$entry" "$tree/debian/changelog"
  # That entry makes the changelog more than a first upload's, and debian/
  # other than the upstream tarball's: lintian reports neither, so their
  # overrides go from the snapshot.
  drop_override "$tree/debian/tarvelo3.lintian-overrides" initial-upload-closes-no-bugs
  drop_override "$tree/debian/source/lintian-overrides" no-debian-changes
fi
(cd "$out" && quiet_unless_failing dpkg-source --build "tarvelo3-$upstream") || fail "dpkg-source failed"
rm -rf "${out:?}/tarvelo3-$upstream"
dsc=$out/tarvelo3_$version.dsc
echo "package: the source package $(basename "$dsc")"
if [ -n "$source_only" ]; then
  echo "package: in $out/; to build it: cd $out && dpkg-source -x $(basename "$dsc") && cd tarvelo3-$upstream && dpkg-buildpackage -us -uc"
  exit 0
fi

# Each architecture's build, side by side, with its own log.
build_for() {
  mkdir -p "$out/$1"
  sbuild --chroot-mode=unshare --chroot="$tarball" --dist="$(dpkg-parsechangelog -SDistribution)" \
    --build="$machine" --host="$1" --arch-any --no-arch-all --no-source --no-run-lintian \
    --no-run-piuparts --no-run-autopkgtest --build-path=/build/tarvelo3 --nolog \
    --build-dir="$out/$1" "$dsc"
}
job_logs=$out
for arch in "${architectures[@]}"; do
  start_job "$arch" build_for "$arch"
done
wait_for_jobs
[ -z "$failed" ] || fail "sbuild failed for$failed"
echo "package: built for ${architectures[*]} with sbuild, in $out/ARCH/"

# Lintian leaves databases of its own (mldbm-*) in its temporary folder:
# it is given one of the build's, which goes with the next build.
# Its findings go to a log beside the packages; an override that nothing
# needs fails too, as it would hide a finding to come.
mkdir -p "$out/lintian-tmp"
TMPDIR=$out/lintian-tmp lintian --pedantic --display-info --info --fail-on error,warning "$dsc" \
  "$out"/*/tarvelo3_"$version"_*.changes >"$out/lintian.log" 2>&1 || {
  cat "$out/lintian.log"
  fail "lintian found errors or warnings"
}
rm -rf "$out/lintian-tmp"
! grep -E '^[A-Z]: .*unused-override' "$out/lintian.log" || fail "lintian found overrides that nothing needs"
echo "package: lintian finds no error, no warning and no unused override in the source or the builds"
# Its AppStream metadata, as lintian of Debian 13 and later reads it, with
# this machine's validator: no finding but the missing homepage; and the
# check itself fails a package with a second fault in it.
if [[ " ${architectures[*]} " == *" amd64 "* ]]; then
  scripts/check-appstream.sh "$out/amd64/tarvelo3_${version}_amd64.deb" || fail "its AppStream metadata has faults"
  quiet_unless_failing tests/appstream_check_test.sh "$out/amd64/tarvelo3_${version}_amd64.deb" ||
    fail "the AppStream check passed a package with a second fault in its metadata"
fi
for arch in "${architectures[@]}"; do
  scripts/check-hardening.sh "$out/$arch/tarvelo3_${version}_$arch.deb" || fail "$arch: a protection is missing"
done
# The check itself fails a package with a protection taken away.
if [[ " ${architectures[*]} " == *" amd64 "* ]] && [ "$machine" = amd64 ]; then
  quiet_unless_failing tests/hardening_check_test.sh "$out/amd64/tarvelo3_${version}_amd64.deb" ||
    fail "the hardening check passed a package that lacks a protection"
  echo "package: the hardening check fails each copy of the package with a protection taken away"
fi
