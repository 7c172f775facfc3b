#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a release in dist/ from the committed tree alone, the same bytes on
# every machine and at every time, with their SHA-256 sums:
#   tarvelo3-VERSION.tar.gz            the source, one top folder
#   tarvelo3_VERSION_ARCH.deb          the Debian package, as scripts/package.sh builds it, for
#                                      this machine's architecture (amd64 on a PC)
#   tarvelo3_VERSION_arm64.deb, tarvelo3_VERSION_armhf.deb   the same for ARM
#   Tarvelo3-VERSION-win64.zip         the Windows program, a README.txt for its users, the licence
#   tarvelo3-VERSION-web.zip           the web page, to open from its file or serve
#   SHA256SUMS                         as sha256sum -c reads it
#   tarvelo3_VERSION_ARCH.buildinfo    what it was made with (not in SHA256SUMS)
# It refuses to run on uncommitted changes, and builds in a temporary folder
# from the commit as git archives it. Every time in the artifacts is
# SOURCE_DATE_EPOCH: the caller's, else the last commit's time, which the
# source tarball, without git history, carries in data/commit-time (git
# archive writes it there), else the release date in CMakeLists.txt. It
# checks what it makes; the tests are the test scripts'.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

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
version=$(project_version)
[ -n "$version" ] || fail "no project(Tarvelo3 VERSION ...) in CMakeLists.txt"
name=tarvelo3-$version
echo "Installs, where missing, the build tools of every artifact, and fetches all the builds need before building any; builds in a temporary folder and writes only dist/"
# What every build of the release needs, installed first and, at the end,
# named in the .buildinfo.
packages=("${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}"
  "${ARM_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${WEB_PACKAGES[@]}")
install_missing "${packages[@]}"
machine=$(dpkg --print-architecture)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  [ -z "$(git status --porcelain)" ] || fail "uncommitted changes: commit or stash them first"
  from_git=1
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
elif [ -e .git ]; then
  fail "git cannot read this repository: $(git status 2>&1 | head -n 1)"
else
  from_git=
  committed=$(grep -x '[0-9]\+' data/commit-time 2>/dev/null || true)
  released=$(sed -n 's/^set(TARVELO3_RELEASE_DATE_RFC2822 "\(.*\)")$/\1/p' CMakeLists.txt)
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-${committed:-$(date -d "$released" +%s)}}
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/dist
mkdir -p "$out"

# The source. Without git history, the tree itself, less what building in
# it leaves (the folders .gitignore names).
if [ -n "$from_git" ]; then
  git -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$out/$name.tar.gz"
else
  tar --create --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=go-w --exclude=./.git --exclude="./build*" --exclude=./dist --transform="s|^\\.|$name|" . |
    gzip -9n >"$out/$name.tar.gz"
fi
tar -xzmf "$out/$name.tar.gz" -C "$work"
src=$work/$name

# Runs a step in the unpacked source, its output shown only if it fails.
step() {
  local what=$1
  shift
  (cd "$src" && logged "$@") || fail "$what failed"
  echo "built: $what"
}

# What the builds take from the network comes first, so that a missing
# network or package fails in the first minute, not after the builds.
fetch() {
  local what=$1
  shift
  (cd "$src" && TARVELO3_FETCH_ONLY=1 logged "$@") ||
    fail "could not fetch $what: the output above of $1 says why (the network, or a tool here)"
  echo "fetched: $what"
}
fetch "the Closure Compiler, from the npm registry" scripts/build-web.sh
fetch "freeglut's source, from the Debian archive" scripts/build-windows.sh
fetch "the arm64 and armhf packages for the sysroots, from the Debian archive" scripts/build-arm.sh
# AppStream's validator of Debian testing, the newest the archive has,
# unpacked to run from its folder, so that the metadata of a release made
# on an older Debian is checked against the newer AppStream too.
newest_appstream=$work/appstream
unpack_newest_appstream() {
  local mirror
  mirror=$(debian_mirror) || return 1
  mkdir -p "$newest_appstream"
  mmdebstrap_to_tar --variant=extract --aptopt='Acquire::Check-Valid-Until "false"' --include=appstream \
    --format=tar testing - "deb $mirror testing main" |
    tar -x --no-same-owner --exclude=./dev -C "$newest_appstream"
}
logged unpack_newest_appstream ||
  fail "could not fetch AppStream from Debian testing: mmdebstrap's output above says why"
echo "fetched: AppStream's validator, from Debian testing"
# That appstreamcli, through its own dynamic loader and libraries.
newest_appstreamcli() {
  local cli=$newest_appstream/usr/bin/appstreamcli loader
  loader=$(readelf --program-headers "$cli" | sed -n 's/.*interpreter: \(.*\)]$/\1/p')
  # Unpacked without the links of a merged /usr, /lib64 is /usr/lib64.
  [ -e "$newest_appstream$loader" ] || loader=/usr$loader
  "$newest_appstream$loader" --library-path \
    "$newest_appstream/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" "$cli" "$@"
}

debian_package() {
  . scripts/setup.sh
  export_debian_build_flags
  build release
  (cd build-release && cpack -G DEB)
}
step "the Debian package" debian_package
step "the ARM packages" scripts/build-arm.sh
step "the Windows program" scripts/build-windows.sh
step "the web page" scripts/build-web.sh

cp "$src"/build-release/tarvelo3_"$version"_"$machine".deb "$src"/build-arm/*/build/tarvelo3_"$version"_*.deb \
  "$src/build-windows/Tarvelo3-$version-win64.zip" "$out/"
# CPack counts the sizes of the package's directories into its
# Installed-Size, and those depend on the filesystem it stages them on. Each
# package is built again by dpkg-deb from what CPack made, with the size
# reckoned as dpkg-gencontrol does (each file's size in whole KiB, and one
# for each other entry) and every time set to SOURCE_DATE_EPOCH.
normalise_deb() {
  local deb=$1 tree size
  tree=$(mktemp -d -p "$work")
  dpkg-deb --raw-extract "$deb" "$tree/package"
  size=$(cd "$tree/package" && find . -path ./DEBIAN -prune -o -mindepth 1 -printf '%y %s\n' |
    awk '$1 == "f" { kib += int(($2 + 1023) / 1024); next } { kib += 1 } END { print kib }')
  sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$tree/package/DEBIAN/control"
  find "$tree/package" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
  logged dpkg-deb --root-owner-group -Zgzip --build "$tree/package" "$deb"
  rm -rf "$tree"
}
for deb in "$out"/*.deb; do
  normalise_deb "$deb"
done

web=$work/web/$name-web
mkdir -p "$web"
cp "$src/build-web/Tarvelo3.html" "$web/"
(cd "$work/web" && cmake -E tar cf "$out/$name-web.zip" --format=zip -- "$name-web")
strip-nondeterminism --type zip --timestamp "$SOURCE_DATE_EPOCH" "$out"/*.zip >/dev/null

# What was made: each package lintian-clean, each zip with what it must hold.
for deb in "$out"/*.deb; do
  check_package "$deb"
done
check_metainfo "$src/build-release/org.tarvelo3.Tarvelo3.metainfo.xml" ||
  fail "the AppStream metadata is not valid"
check_metainfo "$src/build-release/org.tarvelo3.Tarvelo3.metainfo.xml" newest_appstreamcli ||
  fail "the AppStream metadata is not valid for Debian testing's AppStream"
expect_zip() {
  local zip=$1 listed
  shift
  listed=$(unzip -Z1 "$out/$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
  [ "$listed" = "$* " ] || fail "$zip holds $listed, not $*"
  echo "contents: $zip: $*"
}
expect_zip "Tarvelo3-$version-win64.zip" LICENSE README.txt bin/Tarvelo3.exe \
  licenses/freeglut-sources.txt licenses/freeglut.txt licenses/mingw-w64.txt
expect_zip "$name-web.zip" "$name-web/Tarvelo3.html"

# What the release was made with, as a Debian .buildinfo (deb-buildinfo(5)),
# written by dpkg-genbuildinfo so that Debian's tools read it: the files
# that SHA256SUMS sums, with their sizes and checksums; the Debian packages
# the builds needed, with all they depend on, at their versions on this
# machine; and the variables that shape the builds. dpkg-genbuildinfo reads
# these from a debian/ folder, which the source, an upstream one, has not:
# it is made for it in the unpacked source once the builds are done, and
# removed again. What the format has no field for comes as X-
# fields: the ARM sysroots' packages, and freeglut's source for Windows.
# (The npm tools are pinned by web/package-lock.json, in the source.) It
# names the time and the folder of this build, so it is the one file that
# differs between two builds, and is not among those SHA256SUMS sums.
buildinfo() {
  local dir=$src/debian file into=$out/tarvelo3_${version}_$machine.buildinfo
  mkdir "$dir"
  {
    echo "Source: tarvelo3"
    echo "Maintainer: $(dpkg-deb --field "$out/tarvelo3_${version}_$machine.deb" Maintainer)"
    echo "Build-Depends: $(printf '%s, ' "${packages[@]}" | sed 's/, $//')"
    echo
    echo "Package: tarvelo3"
    echo "Architecture: any"
    echo "Description: $(dpkg-deb --field "$out/tarvelo3_${version}_$machine.deb" Description | head -n 1)"
  } >"$dir/control"
  cp "$src/build-release/changelog" "$dir/changelog"
  for file in $(cd "$out" && ls | LC_ALL=C sort); do
    (cd "$src" && dpkg-distaddfile -fdebian/files "$file" graphics optional)
  done
  # Run where the builds ran, with the flags the Debian package was built
  # with, which it records.
  (cd "$src" && export_debian_build_flags && logged dpkg-genbuildinfo --build=binary \
    --always-include-path -u"$out" -O"$into") ||
    fail "dpkg-genbuildinfo failed"
  rm -rf "$dir"
  local arch control
  for arch in arm64 armhf; do
    echo "X-Sysroot-$arch:"
    for control in "$src"/build-arm/"$arch"/packages/debian/*/DEBIAN/control; do
      awk '/^Package:/ { p = $2 } /^Version:/ { v = $2 } END { print " " p " (= " v ")," }' "$control"
    done | LC_ALL=C sort | sed '$ s/,$//'
  done >>"$into"
  echo "X-Windows-GLUT-Source: $(basename "$src"/build-windows/freeglut-source/freeglut_*.dsc .dsc)" \
    >>"$into"
}
(cd "$out" && sha256sum -- $(ls | LC_ALL=C sort) >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
echo "sha256sum --check: every file matches"
buildinfo
logged tests/buildinfo_test.sh "$out/tarvelo3_${version}_$machine.buildinfo" ||
  fail "the .buildinfo does not read as Debian's tools read it"
echo "buildinfo: the packages and the environment the release was made with, as Debian's tools read it"
rm -rf dist
cp -r "$out" dist
echo "dist/, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -d "@$SOURCE_DATE_EPOCH" -R)):"
(cd dist && for file in $(ls | LC_ALL=C sort); do printf '  %-32s %10s bytes\n' "$file" "$(stat -c %s "$file")"; done)
