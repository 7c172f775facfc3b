#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests Tarvelo3 on another Debian release, as a new user there meets it:
#   scripts/test-debian.sh [--web|--web-only] SUITE [PACKAGES]   SUITE: trixie, testing, ...
# Bootstraps a minimal root of SUITE with mmdebstrap from this machine's own
# Debian archive, with a clean clone of the committed tree in it, and there,
# as an ordinary user with sudo and a limit of 1024 open files:
# - runs scripts/test.sh, the README's test command, while another apt-get
#   holds dpkg's lock for its first half minute; again, with i386 added and a
#   library installed for it as well, when it must call no apt-get at all;
#   and the suite built with clang++;
# - runs scripts/run.sh, the README's other command, and checks that its
#   window opens at 450 x 450 and Escape ends it;
# - runs the checks of what `cmake --install` installs (scripts/test.sh install);
# - with PACKAGES, a folder of what scripts/package.sh built on this machine
#   (dist/, say), builds the source package there as SUITE builds it, runs
#   SUITE's lintian on the source and what it built, which must find no
#   error and no warning, nor in the package built on this machine (but
#   the AppStream tag that names no finding, whose findings
#   scripts/check-appstream.sh holds instead), installs that package with
#   apt, and checks that its window opens at 450 x 450 and Escape ends it;
# - with --web, builds the web page with SUITE's Emscripten there, and tests
#   that page on this machine with scripts/test.sh web-tests; with --web-only, that
#   alone, in a root of its own (so that CI can run it beside the rest).
# Needs root. Each step's output goes to a log, shown whole if it fails. The
# machine's apt, dpkg and mounts are left alone; the root is removed on
# every exit, a failure or an interruption included.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
[ "$(id -u)" -eq 0 ] || {
  echo "scripts/test-debian.sh needs root, to make a root of a Debian release and enter it"
  exit 1
}
# The whole run in a mount namespace of its own, whose mounts are all
# private: what it mounts in the root (/proc, /dev) never reaches the
# machine's, and goes when the run ends, however it ends.
[ -n "${TARVELO3_OWN_MOUNTS:-}" ] ||
  exec unshare --mount --propagation private env TARVELO3_OWN_MOUNTS=1 "$PWD/scripts/test-debian.sh" "$@"
web='' only_web=''
case ${1:-} in
--web) web=1 && shift ;;
--web-only) web=1 only_web=1 && shift ;;
esac
suite=${1:?usage: scripts/test-debian.sh [--web|--web-only] SUITE [PACKAGES]}
packages=${2:+$(realpath "$2")}
echo "Tests on Debian $suite in a root of its own made with mmdebstrap (installed where missing), removed afterwards; the machine's apt and dpkg are left as they are"
install_packages mmdebstrap git

mirror=$(debian_mirror) || exit 1

work=$(mktemp -d /var/tmp/tarvelo3-debian-XXXXXX)
root=$work/root
# Removes the root, once what is mounted in it is unmounted; never across a
# file system that is still mounted there.
trap 'umount -lR "$root" 2>/dev/null; rm -rf --one-file-system "$work"' EXIT
trap 'exit 130' INT TERM HUP

started=$SECONDS
# Runs a step, saying what it was and how long it took.
step() {
  local what=$1 start=$SECONDS
  shift
  "$@"
  echo "$suite: $what ($((SECONDS - start)) s)"
}

# A minimal root that accepts the archive's Release files past their date,
# in its own apt configuration, as the archive reached may be a snapshot.
bootstrap() {
  quiet_unless_failing mmdebstrap --variant=minbase --include=sudo \
    --aptopt='Acquire::Check-Valid-Until "false"' "$suite" "$root" "deb $mirror $suite main"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  chroot "$root" useradd --create-home --shell /bin/bash tester
  echo 'tester ALL=(ALL) NOPASSWD:ALL' >"$root/etc/sudoers.d/tester"
  git clone -q . "$root/home/tester/src"
  chroot "$root" chown -R tester:tester /home/tester/src
}

# Runs a command in the root, as root or (with --user) as the tester, under
# the open-file limit of a default login.
in_root() {
  local account=()
  if [ "$1" = --user ]; then
    account=(--userspec=tester:tester)
    shift
  fi
  chroot "${account[@]}" "$root" /usr/bin/env -i HOME=/home/tester PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 bash -c "ulimit -S -n 1024 && cd /home/tester/src && $1"
}

# The README's test command, started while another apt-get, as a desktop's
# automatic upgrades would, holds dpkg's front-end lock for half a minute.
test_with_package_manager_at_work() {
  quiet_unless_failing in_root 'apt-get update'
  in_root "apt-get -o DPkg::Pre-Invoke::='sleep 30' install -y --reinstall sudo" >"$work/holder.log" 2>&1 &
  local holder=$!
  for _ in $(seq 300); do
    lock_holder "$root/var/lib/dpkg/lock-frontend" >/dev/null && break
    sleep 0.1
  done
  lock_holder "$root/var/lib/dpkg/lock-frontend" >/dev/null || {
    cat "$work/holder.log"
    echo "$suite: the other apt-get never held dpkg's lock"
    return 1
  }
  local status=0
  in_root --user scripts/test.sh >"$work/test.log" 2>&1 || status=$?
  wait "$holder" || {
    cat "$work/holder.log"
    echo "$suite: the other apt-get failed"
    return 1
  }
  if [ "$status" -ne 0 ]; then
    cat "$work/test.log"
    return "$status"
  fi
  # The suite's packages, which the fresh root lacked, were installed after
  # the other apt-get had reinstalled sudo, as dpkg's log records them in
  # turn: scripts/test.sh waited for it.
  awk '/ status installed sudo:/ { sudo = NR } / install xvfb:/ && !xvfb { xvfb = NR }
    END { exit !(sudo > 0 && xvfb > sudo) }' "$root/var/log/dpkg.log" || {
    cat "$work/test.log"
    echo "$suite: scripts/test.sh installed xvfb before the other apt-get had finished"
    return 1
  }
}

# A second architecture, as Wine or Steam adds one: with a library that the
# tests need installed for i386 as well, a second run of scripts/test.sh
# finds everything installed, and calls apt-get not once. Every call of it
# through sudo, whose path puts /usr/local/sbin first, is recorded.
test_with_a_second_architecture() {
  quiet_unless_failing in_root 'dpkg --add-architecture i386 && apt-get update && apt-get install -y libpng-dev:i386'
  printf '#!/bin/sh\necho "apt-get $*" >>/var/log/apt-get-calls\nexec /usr/bin/apt-get "$@"\n' \
    >"$root/usr/local/sbin/apt-get"
  chmod 755 "$root/usr/local/sbin/apt-get"
  local status=0
  quiet_unless_failing in_root --user scripts/test.sh || status=$?
  rm -f "$root/usr/local/sbin/apt-get"
  [ "$status" -eq 0 ] || return "$status"
  if [ -e "$root/var/log/apt-get-calls" ]; then
    cat "$root/var/log/apt-get-calls"
    echo "$suite: scripts/test.sh called apt-get with everything installed, i386 as well"
    return 1
  fi
}

# The program at the path given opens its window at 450 x 450 and Escape
# ends it, as the suite's tests find; with a second argument, their waits
# are that many times as long.
window_opens() {
  quiet_unless_failing in_root --user "TARVELO3_TIME_SCALE=${2:-1} TARVELO3_EXECUTABLE=$1 build-tests/tests/behaviour_test \
    --gtest_filter='Shown.WindowIsTitledAndMeasures450At50:TypedAs/Escape.EndsWithStatusZero/WithThePointerInside'"
}

# The packages built on this machine: the source package, built here as
# this release builds it, and under this release's lintian with what it
# built; and the package for this machine installed with apt, and its
# program.
check_given_packages() {
  mkdir "$root/tmp/packages" "$root/tmp/given"
  cp "$packages"/*.dsc "$packages"/*.tar.* "$root/tmp/packages/"
  cp "$packages"/tarvelo3_*_"$(dpkg --print-architecture)".deb "$root/tmp/given/"
  chroot "$root" chown -R tester:tester /tmp/packages
  quiet_unless_failing in_root "apt-get install -y lintian appstream dpkg-dev debhelper &&
    cd /tmp/packages && runuser -u tester -- dpkg-source -x tarvelo3_*.dsc built &&
    apt-get build-dep -y ./built && cd built && runuser -u tester -- dpkg-buildpackage -b -us -uc &&
    lintian --pedantic --display-info --info --suppress-tags appstream-metadata-validation-failed \
      --fail-on error,warning /tmp/packages/*.dsc /tmp/packages/*.changes /tmp/given/*.deb"
  # The tag suppressed above names no finding: this release's validator
  # finds none but the missing homepage, and the check fails a second fault.
  quiet_unless_failing in_root --user "scripts/check-appstream.sh /tmp/given/tarvelo3_*.deb &&
    tests/appstream_check_test.sh /tmp/given/tarvelo3_*.deb"
  quiet_unless_failing in_root "apt-get install -y /tmp/given/tarvelo3_*.deb"
  window_opens /usr/bin/Tarvelo3
}

step "bootstrapped from $mirror" bootstrap
if [ -z "$only_web" ]; then
  step "scripts/test.sh passed as an ordinary user, after waiting for another package manager" \
    test_with_package_manager_at_work
  step "scripts/test.sh ran no apt-get, with i386 added and a library installed for it too" \
    test_with_a_second_architecture
  # run.sh configures and builds the program before it opens the window,
  # all within the test's wait for the window, which a build on a busy
  # machine can outlast many times over: the waits are six times as long
  # (90 s for the window).
  step "scripts/run.sh built the program and opened the window at 450 x 450" \
    window_opens scripts/run.sh 6
  step "the suite built with clang++ passed" \
    quiet_unless_failing in_root --user 'scripts/test.sh clang'
  step "the checks of the install passed" quiet_unless_failing in_root --user 'scripts/test.sh install'
  if [ -n "$packages" ]; then
    step "built the source package; lintian found nothing; the package installed, its window opened" \
      check_given_packages
  fi
fi

# The web page, built in the root as a user there builds it, and the
# Emscripten it was built with. The npm tools it builds with, which the
# lock file pins, are fetched on this machine and given to the root: this
# machine is set up to reach the npm registry (its certificates, a proxy's
# say, are its own), and the root, fresh, is not.
build_web_page() {
  quiet_unless_failing env TARVELO3_FETCH_ONLY=1 scripts/build-web.sh
  mkdir -p "$root/home/tester/src/build-web"
  cp -a build-web/tools "$root/home/tester/src/build-web/"
  chroot "$root" chown -R tester:tester /home/tester/src/build-web
  quiet_unless_failing in_root --user scripts/build-web.sh
  in_root 'emcc --version | head -n 1'
}

if [ -n "$web" ]; then
  step "the web page built with $suite's Emscripten" build_web_page
  step "the page built on $suite passed scripts/test.sh web-tests here" \
    quiet_unless_failing env BUILD_DIR=build-web-tests-"$suite" scripts/test.sh web-tests \
    -DTARVELO3_WEB_BUILD="$root/home/tester/src/build-web"
fi
echo "$suite: all passed in $((SECONDS - started)) s"
