#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a release in dist/ from the committed tree alone, the same bytes on
# every machine and at every time, with their SHA-256 sums:
#   tarvelo3_UPSTREAM.orig.tar.gz      the source, one top folder: the release's tarball
#   tarvelo3_VERSION.dsc, tarvelo3_VERSION.debian.tar.xz   the Debian source package
#   tarvelo3_VERSION_ARCH.deb          the Debian package for amd64, arm64 and armhf, and
#   tarvelo3-dbgsym_VERSION_ARCH.deb   its debug symbols, built by scripts/package.sh
#   Tarvelo3-UPSTREAM-win64.zip        the Windows program, a README.txt for its users, the licence
#   tarvelo3-UPSTREAM-web.zip          the web page, to open from its file or serve
#   SHA256SUMS                         as sha256sum -c reads it
#   tarvelo3_VERSION_ARCH.buildinfo, .changes   what each package was built with, and
#                                      the upload of it, as sbuild writes them (not in
#                                      SHA256SUMS: they name when they were built)
# It refuses to run on uncommitted changes. The Windows program and the web
# page are built in a temporary folder from the source tarball. Every time in
# the artifacts is SOURCE_DATE_EPOCH: the caller's, else the last commit's,
# which the source tarball, without git history, carries in data/commit-time
# (git archive writes it there). It checks what it makes; the tests are the
# test scripts'.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
. scripts/versions.sh

fail() {
  echo "release: $*" >&2
  exit 1
}

# What the bytes must not depend on: who runs it, where and when. The tools'
# messages, which it reads, in English too: LANGUAGE would otherwise choose
# theirs, over LC_ALL.
umask 022
export TZ=UTC LC_ALL=C.UTF-8
unset LANGUAGE
echo "Installs, where missing, the build tools of every artifact; builds in build-debian/ and a temporary folder, and writes dist/"
install_packages release
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  [ -z "$(git status --porcelain)" ] || fail "uncommitted changes: commit or stash them first"
elif [ -e .git ]; then
  fail "git cannot read this repository: $(git status 2>&1 | head -n 1)"
fi
hold_debian_folder
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(commit_time)}
version=$(package_version) || fail "$version"
upstream=${version%-*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/dist
mkdir -p "$out"

# Runs a step in the unpacked source, its output shown only if it fails.
step() {
  local what=$1
  shift
  (cd "$src" && quiet_unless_failing "$@") || fail "$what failed"
  echo "built: $what"
}

# The Debian packages, first: the source tarball they make is the one the
# other builds are built from.
quiet_unless_failing scripts/package.sh || fail "the Debian packages failed"
echo "built: the Debian source package, and the packages for amd64, arm64 and armhf"
cp build-debian/out/tarvelo3_"$version"* build-debian/out/tarvelo3_"$upstream".orig.tar.gz \
  build-debian/out/*/tarvelo3*_"$version"_* "$out/"
tar -xzmf "$out/tarvelo3_$upstream.orig.tar.gz" -C "$work"
src=$work/tarvelo3-$upstream
step "the Windows program" scripts/build-windows.sh
step "the web page" scripts/build-web.sh
# The zips are named for the upstream version of the packages beside them:
# the release's, or, on a later commit, UPSTREAM+N.gHASH, so that every
# artifact of one build names one version.
name=tarvelo3-$upstream
windows_zip=Tarvelo3-$upstream-win64.zip
cp "$src/build-windows/Tarvelo3-$(project_version)-win64.zip" "$out/$windows_zip"
web=$work/web/$name-web
mkdir -p "$web"
cp "$src/build-web/Tarvelo3.html" "$web/"
(cd "$work/web" && cmake -E tar cf "$out/$name-web.zip" --format=zip -- "$name-web")
strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$out"/*.zip >/dev/null

# What each zip holds. (scripts/package.sh has checked the packages; the
# install's checks, on Debian 12, 13 and testing in CI, and the package's
# autopkgtest validate its AppStream metadata.)
expect_zip() {
  local zip=$1 listed
  shift
  listed=$(unzip -Z1 "$out/$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
  [ "$listed" = "$* " ] || fail "$zip holds $listed, not $*"
  echo "contents: $zip: $*"
}
expect_zip "$windows_zip" LICENSE README.txt bin/Tarvelo3.exe \
  licenses/freeglut-sources.txt licenses/freeglut.txt licenses/mingw-w64.txt
expect_zip "$name-web.zip" "$name-web/Tarvelo3.html"
# The page that ships, sent whole to every visitor, within 5 KiB as
# gzip -9 compresses it.
gzipped=$(gzip -9 -c "$web/Tarvelo3.html" | wc -c)
[ "$gzipped" -le 5120 ] || fail "the web page is $gzipped bytes gzipped, more than 5 KiB"
echo "size: Tarvelo3.html is $gzipped bytes gzipped, within 5 KiB"

(cd "$out" && find . -maxdepth 1 -type f ! -name '*.buildinfo' ! -name '*.changes' ! -name SHA256SUMS -printf '%P\0' |
  LC_ALL=C sort -z | xargs -0 sha256sum -- >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
echo "sha256sum --check: every file matches"
rm -rf dist
cp -r "$out" dist
echo "dist/, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -d "@$SOURCE_DATE_EPOCH" -R)):"
(cd dist && for file in $(ls | LC_ALL=C sort); do printf '  %-48s %10s bytes\n' "$file" "$(stat -c %s "$file")"; done)
