#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests the Debian package that scripts/package.sh built for this machine's
# architecture, as Debian's archive tests packages, on each Debian release
# named:
#   scripts/test-package.sh [SUITE ...]      SUITE: bookworm, trixie, ... (both by default)
# - autopkgtest installs it in a clean root of SUITE (autopkgtest-virt-unshare,
#   from a tarball that mmdebstrap makes once, in build-debian/) and runs
#   debian/tests there: the behaviour suite against the installed program,
#   and the checks of its installed files;
# - piuparts installs it, purges it, and installs it again after removing it,
#   and upgrades to it from the release before it (which scripts/package.sh
#   --release builds from its tag), served from a local repository; the
#   version must be higher than that release's, so that apt upgrades, and
#   each step must leave nothing behind or broken.
# piuparts needs root: as an ordinary user, it runs through sudo. Nothing
# but what build-debian/ holds is left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
. scripts/versions.sh
[ "$#" -gt 0 ] || set -- bookworm trixie
echo "Tests the package on $* with autopkgtest and piuparts (installed where missing), each in roots of their own"
install_packages debian-tests

fail() {
  echo "test-package: $*"
  exit 1
}
hold_debian_folder
trap remove_subordinate_ids EXIT
add_subordinate_ids

machine=$(dpkg --print-architecture)
version=$(package_version) || fail "$version"
work=$PWD/build-debian
deb=$work/out/$machine/tarvelo3_${version}_$machine.deb
[ -f "$deb" ] || fail "no $deb: build it first with scripts/package.sh $machine"
mirror=$(debian_mirror)

# The release before this version: debian/changelog's first, or, at that
# release's own commit, its second.
previous=
offset=0
[ "$version" != "$(dpkg-parsechangelog -SVersion)" ] || offset=1
released=$(dpkg-parsechangelog --offset "$offset" --count 1 -SVersion)
if [ -n "$released" ]; then
  dpkg --compare-versions "$version" gt "$released" ||
    fail "$version is not above the release before it, $released: apt would not upgrade to it"
  previous=$(release_commit "$released")
fi
repo=$work/previous-release
rm -rf "$repo"
if [ -n "$previous" ]; then
  quiet_unless_failing scripts/package.sh --release "$previous" "$machine" || fail "could not build $previous"
  mkdir -p "$repo"
  cp "$work/$previous/$machine"/tarvelo3_*.deb "$repo/"
  (cd "$repo" && dpkg-scanpackages . >Packages 2>/dev/null)
  echo "test-package: the release $released, built from its commit, to upgrade from"
else
  echo "test-package: no release before $version, so piuparts tests no upgrade"
fi

# autopkgtest on the release named, its output for the caller to show, in a
# root with what autopkgtest needs to install the test dependencies.
autopkgtest_on() {
  local suite=$1 start=$SECONDS tarball=$work/$1-$machine-autopkgtest.tar.zst
  root_tarball "$tarball" "$suite" --variant=apt --include=apt-utils || {
    echo "test-package: could not make a root of $suite for autopkgtest"
    return 1
  }
  quiet_unless_failing autopkgtest --apt-upgrade --summary-file="$work/$suite-autopkgtest.summary" "$deb" \
    "$work/out/tarvelo3_$version.dsc" -- unshare --release "$suite" --tarball "$tarball" || {
    echo "test-package: autopkgtest fails on $suite"
    return 1
  }
  echo "test-package: autopkgtest passes on $suite ($((SECONDS - start)) s):" \
    "$(tr '\n' ' ' <"$work/$suite-autopkgtest.summary")"
}

# piuparts with the log and the arguments given. Each run bootstraps its
# root from the Debian archive, over the network; a download that fails
# there (seen: "Couldn't download packages" while four roots were being
# made at once) is tried once more.
run_piuparts() {
  local log=$1
  shift
  as_root piuparts "$@" >"$log" 2>&1 && return 0
  grep -q "Couldn't download packages" "$log" || return 1
  echo "test-package: piuparts could not download the packages of its root; trying once more"
  as_root piuparts "$@" >"$log" 2>&1
}

# piuparts on the release named, the same.
piuparts_on() {
  local suite=$1 start=$SECONDS options log
  # Each root's /usr merged, as Debian makes every system from 12 on
  # (piuparts's debootstrap makes it split unless asked).
  options=(--distribution="$suite" --mirror="$mirror" --no-check-valid-until --fail-if-inadequate
    --merged-usr --tmpdir="${TMPDIR:-/var/tmp}")
  # From Debian 13 on, debconf leaves its own temporary folder behind in
  # every root; piuparts's own tests ignore it too.
  [ "$suite" = bookworm ] || options+=(-i /var/cache/debconf/tmp.ci/)
  log=$work/$suite-piuparts-run.log
  if ! run_piuparts "$log" "${options[@]}" --install-remove-install --no-upgrade-test "$deb"; then
    cat "$log"
    echo "test-package: piuparts fails on $suite"
    return 1
  fi
  echo "test-package: piuparts passes on $suite: installed, purged, installed again after removing" \
    "($((SECONDS - start)) s)"
  [ -n "$previous" ] || return 0

  # The upgrade, in a run of its own, as piuparts would remove the release
  # before installing this version over it if asked to reinstall too. It
  # binds a copy of the repository for each release's root: piuparts counts
  # a file open in its bind mount as a process left running in its own
  # root, so two roots never share one.
  start=$SECONDS
  rm -rf "$repo-$suite"
  cp -r "$repo" "$repo-$suite"
  if ! run_piuparts "$log" "${options[@]}" --no-install-purge-test --bindmount="$repo-$suite" \
    --extra-repo="deb [trusted=yes] file://$repo-$suite ./" "$deb"; then
    cat "$log"
    echo "test-package: piuparts fails the upgrade on $suite"
    return 1
  fi
  # The upgrade ran, from the release's version to this one.
  grep -q "Unpacking tarvelo3 ($version) over ($released)" "$log" || {
    cat "$log"
    echo "test-package: piuparts did not upgrade from $released on $suite"
    return 1
  }
  echo "test-package: piuparts passes on $suite: upgraded from $released ($((SECONDS - start)) s)"
}

# Every test on every release side by side, each one's output shown when
# all have ended.
job_logs=$work
for suite in "$@"; do
  start_job "$suite-autopkgtest" autopkgtest_on "$suite"
  start_job "$suite-piuparts" piuparts_on "$suite"
done
wait_for_jobs --all
[ -z "$failed" ] || fail "failed:$failed"
