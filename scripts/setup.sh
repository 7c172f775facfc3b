# SPDX-License-Identifier: MIT
# Sourced by the other scripts: the packages each kind of work needs, and the
# helpers that install them and build. Tools' own output goes to a log that
# is shown whole only when a step fails.

# Runs a command with its output in a log; prints nothing if it succeeds,
# and the whole log if it fails, returning its status.
logged() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$log"
  rm -f "$log"
  return "$status"
}

# Whether the Debian package named is installed for the machine's own
# architecture (or for all), or for the one its name gives (NAME:ARCH). On a
# machine with more than one architecture, dpkg-query has a line for each
# that the package is installed for.
is_installed() {
  local arch=${1#*:}
  [ "$arch" != "$1" ] || arch=$(dpkg --print-architecture)
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -qxE "installed ($arch|all)"
}

# Installs the Debian or Ubuntu packages named that are not installed yet,
# saying which in one line, each once however many lists name it.
install_missing() {
  local missing=() package
  local -A named=()
  for package in "$@"; do
    [ -z "${named[$package]:-}" ] || continue
    named[$package]=1
    is_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing with apt-get: ${missing[*]}"
  apt_get update
  apt_get install -y "${missing[@]}"
}

# How long another package manager (a desktop's automatic upgrades, say) may
# hold apt's or dpkg's locks before the scripts give up, in seconds.
PACKAGE_LOCK_WAIT=${PACKAGE_LOCK_WAIT:-600}

# The process holding a lock on the file named, as "PID (NAME)"; fails if
# none holds one. apt and dpkg lock with fcntl, which /proc/locks lists by
# device and inode, so this needs neither root nor another tool.
lock_holder() {
  local device pid
  device=$(stat -L -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  # shellcheck disable=SC2086 # the three numbers, as printf's arguments
  device=$(printf '%02x:%02x:%d' $device)
  pid=$(awk -v id="$device" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks)
  [ -n "$pid" ] || return 1
  echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo gone))"
}

# Waits, saying so in one line, while another process holds any of the
# locks of apt and dpkg; fails after $PACKAGE_LOCK_WAIT seconds.
wait_for_package_locks() {
  local lock holder said='' waited=0
  for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
    /var/cache/apt/archives/lock; do
    while holder=$(lock_holder "$lock"); do
      if [ -z "$said" ]; then
        echo "Waiting up to ${PACKAGE_LOCK_WAIT} s for another package manager, process $holder, to release $lock"
        said=1
      fi
      if [ "$waited" -ge "$PACKAGE_LOCK_WAIT" ]; then
        echo "Gave up after ${PACKAGE_LOCK_WAIT} s: process $holder still holds $lock"
        return 1
      fi
      sleep 2
      waited=$((waited + 2))
    done
  done
}

# apt-get as root, with its output in a log, once no other package manager
# holds its locks; dpkg's lock, if taken in between, is waited for by apt.
apt_get() {
  wait_for_package_locks
  logged as_root apt-get -o DPkg::Lock::Timeout="$PACKAGE_LOCK_WAIT" "$@"
}

# The machine's own Debian archive: the first of its sources that Debian
# signs, other than the security archive; fails, saying so, if none is.
debian_mirror() {
  local mirror
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Origin: Debian' \
    'Label: Debian' | sort -u | head -n 1)
  [ -n "$mirror" ] || {
    echo "None of the machine's apt sources is a Debian archive" >&2
    return 1
  }
  echo "$mirror"
}

# Binds the folder given, with everything mounted under it, at the place
# given, and makes the copy a slave, so that unmounting it, or anything under
# it, never reaches back: from a shared mount, as a systemd machine's are,
# a lazy unmount of a plain bind would take the host's own mounts under the
# folder (/dev/pts, /dev/shm) with it.
bind_as_slave() {
  mount --rbind "$1" "$2" && mount --make-rslave "$2"
}

# mmdebstrap with the arguments given, writing a tarball to standard output
# for the caller to unpack as itself: as an ordinary user, in a user
# namespace of its own; where none can be made (in a container or a chroot
# that forbids them), as root through sudo, saying so; as root, as root.
mmdebstrap_to_tar() {
  if [ "$(id -u)" -eq 0 ]; then
    mmdebstrap --mode=root "$@"
  elif unshare --user --map-root-user true 2>/dev/null; then
    mmdebstrap --mode=unshare "$@"
  else
    echo "No user namespace can be made here, so mmdebstrap runs as root through sudo" >&2
    as_root mmdebstrap --mode=root "$@"
  fi
}

# sbuild's and autopkgtest's unshare modes map a root's users to subordinate
# IDs of the user that runs them (/etc/subuid, /etc/subgid). Where that user
# has none, add_subordinate_ids gives it the 65536 after the last range
# given to anyone, saying so, and remove_subordinate_ids, which the caller
# runs when it ends, takes them back.
added_ids=
add_subordinate_ids() {
  local user first
  user=$(id -un)
  ! grep -q "^$user:" /etc/subuid 2>/dev/null || ! grep -q "^$user:" /etc/subgid 2>/dev/null ||
    return 0
  first=$(cat /etc/subuid /etc/subgid 2>/dev/null | awk -F: '$2 + $3 > top { top = $2 + $3 }
    END { print (top > 100000 ? top : 100000) }')
  added_ids=$user:$first:65536
  echo "$added_ids" | as_root tee -a /etc/subuid /etc/subgid >/dev/null
  echo "Subordinate IDs $added_ids added, for user namespaces, until this ends"
}
remove_subordinate_ids() {
  [ -z "$added_ids" ] || as_root sed -i "/^$added_ids\$/d" /etc/subuid /etc/subgid
}

# Makes the tarball given, unless it is there already: a root of the Debian
# release given, from the machine's own archive (which may be a snapshot,
# whose Release files are past their date), with mmdebstrap's further
# options given, compressed with zstd. mmdebstrap's log goes beside it,
# shown if it fails.
root_tarball() {
  local tarball=$1 suite=$2 mirror
  shift 2
  [ ! -s "$tarball" ] || return 0
  mkdir -p "$(dirname "$tarball")"
  mirror=$(debian_mirror) || return 1
  mmdebstrap_to_tar --aptopt='Acquire::Check-Valid-Until "false"' --format=tar "$@" "$suite" - \
    "deb $mirror $suite main" 2>"$tarball.log" | zstd -q >"$tarball.new" || {
    cat "$tarball.log"
    rm -f "$tarball.new"
    return 1
  }
  mv "$tarball.new" "$tarball"
}

# Runs a command as root: through sudo unless already root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    env DEBIAN_FRONTEND=noninteractive "$@"
  else
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  fi
}

# What building and running the program needs: a compiler, CMake, freeglut,
# GLU, Xlib, and Mesa's OpenGL, whose software renderer works without a GPU;
# and, to build the window icon in, rsvg-convert and Python's Pillow.
BUILD_PACKAGES=(g++ make cmake freeglut3-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri
  librsvg2-bin python3-pil)
# What the tests add: a virtual X server, GoogleTest, Xlib with its XTEST and
# DAMAGE extensions, libpng, a window manager and its command-line client,
# and valgrind.
TEST_PACKAGES=(xvfb libgtest-dev libx11-dev libxtst-dev libxdamage-dev libpng-dev openbox wmctrl
  valgrind)
# What building the Debian packages adds: sbuild, which builds them in a
# chroot that mmdebstrap makes (compressed with zstd) in a user namespace
# (newuidmap, in uidmap); git, to archive the source; and lintian and
# hardening-check (in devscripts), which check what it built, with arm64's
# objdump.
PACKAGE_PACKAGES=(sbuild mmdebstrap uidmap zstd git dpkg-dev lintian devscripts
  binutils-aarch64-linux-gnu)
# What the checks of an install (the install preset) add: the validators of
# its menu entry, manual page and AppStream metadata (whose composer reads
# the SVG icon through librsvg2-common, and xmllint its fields), and GLib's
# gio, which launches the menu entry as desktops do.
INSTALL_TEST_PACKAGES=(desktop-file-utils man-db appstream appstream-compose librsvg2-common
  libxml2-utils libglib2.0-bin)
# What the Windows build needs: the mingw-w64 cross-compilers, CMake,
# dpkg-dev to unpack freeglut's Debian source package, and rsvg-convert and
# icotool to make the program's icon.
WINDOWS_PACKAGES=(mingw-w64 cmake make dpkg-dev librsvg2-bin icoutils)
# What testing the Windows build adds: Wine, 64-bit, and what reads the
# exe's resources back: wrestool and icotool, and xmllint for its manifest.
WINE_PACKAGES=(wine wine64 icoutils libxml2-utils)
# What the ARM builds for the tests need beyond the program's own build
# tools: Debian's cross compilers for arm64 and armhf, and mmdebstrap to
# unpack those architectures' libraries into a sysroot of the build's own.
ARM_PACKAGES=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf mmdebstrap)
# What testing the ARM builds adds: user-mode emulation.
ARM_TEST_PACKAGES=(qemu-user-static)
# What making a release adds: strip-nondeterminism, which clears the times,
# owners and order that zip files would otherwise take from the machine that
# made them, and unzip to list them.
RELEASE_PACKAGES=(strip-nondeterminism unzip)
# What the web page needs: Emscripten and CMake (and npm, in build-web.sh).
WEB_PACKAGES=(emscripten cmake make)
# What testing the web page adds: Chromium and Firefox, Python for the test's
# file server, a JSON library and OpenSSL's base64 for the DevTools protocol,
# zlib for the benchmark's gzipped sizes, and Poppler to rasterise a printed
# page.
WEB_TEST_PACKAGES=(chromium firefox-esr python3 nlohmann-json3-dev libssl-dev zlib1g-dev
                   poppler-utils)
# Clang, when it is the compiler or the preset asked for.
case "${CXX:-}:${PRESET:-}" in clang* | *:clang) BUILD_PACKAGES+=(clang) ;; esac

# The version in project() in CMakeLists.txt.
project_version() {
  sed -n 's/^project(Tarvelo3 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt
}

# The time of the commit that the tree is (or of the one named), from git,
# or, in a source tarball, from data/commit-time, which git archive wrote.
commit_time() {
  if [ -e .git ]; then git log -1 --format=%ct "${1:-HEAD}"; else grep -x '[0-9]\+' data/commit-time; fi
}

# The commit of the release whose Debian version is given: the one tagged
# vUPSTREAM for it, or, in a clone without tags, the one that added the
# release to debian/changelog, where its tag is made.
release_commit() {
  git rev-parse -q --verify "refs/tags/v${1%-*}^{commit}" ||
    git log --format=%H -S"tarvelo3 ($1)" -- debian/changelog | tail -n 1
}

# The version of the Debian package of the tree (see scripts/package.sh):
# the release's, at its commit; UPSTREAM+N.gHASH-1 on the Nth commit after.
# A source tarball, which has no history, has it in data/version.
package_version() {
  local released release since
  if [ ! -e .git ]; then
    cat data/version 2>/dev/null && return
    echo "no data/version here: not a tarball that scripts/package.sh made"
    return 1
  fi
  released=$(dpkg-parsechangelog -SVersion)
  release=$(release_commit "$released")
  [ -n "$release" ] || {
    echo "no tag v${released%-*}, and no commit that added $released to debian/changelog"
    return 1
  }
  since=$(git rev-list --count "$release..HEAD")
  if [ "$since" -eq 0 ]; then
    echo "$released"
  else
    echo "${released%-*}+$since.g$(git rev-parse --short=12 HEAD)-1"
  fi
}

# Fails unless the program in the Debian package given has every protection
# that hardening-check looks for, as far as Debian's toolchain for the
# package's architecture can give it. What it cannot give, and so passes:
# - FORTIFY_SOURCE checks only the calls that the program writes and whose
#   target the compiler can size. memcpy, with which std::string copies the
#   startup ID into storage it has just made, and memset, which GCC calls
#   itself on armhf to clear a structure given as `= {}`, stay unchecked;
#   any other unprotected call fails.
# - Control-flow protection marks a program only where every object linked
#   into it is marked, and the start-up files of Debian 12 and 13 (Scrt1.o)
#   are not, so hardening-check finds no mark. The program's own code must
#   have it: its exported XMapWindow must begin with ENDBR64 on amd64
#   (-fcf-protection), PACIASP or BTI on arm64 (-mbranch-protection); armhf
#   has none to give.
# - Stack clash protection shows only in a function with a frame large
#   enough to probe, which the program has none of: hardening-check says
#   "unknown", which it does not count as a failure.
check_hardening() {
  local deb=$1 arch tree report unprotected skip=(--nofortify --nocfprotection) objdump=objdump marks
  arch=$(dpkg-deb --field "$deb" Architecture)
  tree=$(mktemp -d)
  dpkg-deb --extract "$deb" "$tree"
  # Debian 13's hardening-check looks for branch protection, arm64's, in
  # every program, whatever its architecture.
  if [ "$arch" != arm64 ] && grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1)"; then
    skip+=(--nobranchprotection)
  fi
  # What it skips it still reports, unprotected calls and all.
  report=$(hardening-check --verbose "${skip[@]}" "$tree/usr/bin/Tarvelo3") || {
    echo "$report"
    rm -rf "$tree"
    return 1
  }
  unprotected=$(sed -n 's/^\tunprotected: //p' <<<"$report" | grep -vxE 'memcpy|memset' | tr '\n' ' ')
  case $arch in
  amd64) marks=endbr64 ;;
  arm64) marks='paciasp|bti' objdump=aarch64-linux-gnu-objdump ;;
  *) marks= ;;
  esac
  [ -z "$marks" ] || marks=$("$objdump" --disassemble "$tree/usr/bin/Tarvelo3" |
    awk '/<XMapWindow(@@Base)?>:$/ { getline; print; exit }' | grep -cwE "$marks" || true)
  rm -rf "$tree"
  [ -z "$unprotected" ] || {
    echo "$report"
    echo "hardening-check: $arch: unprotected calls of $unprotected"
    return 1
  }
  [ "${marks:-1}" != 0 ] || {
    echo "hardening-check: $arch: the program was not compiled with control-flow protection"
    return 1
  }
  echo "hardening-check: $(basename "$deb"): all that Debian's $arch toolchain gives"
}

# What AppStream's validators may say of Tarvelo3's metadata, by name, and
# why: it has no homepage to give; its ID, which names its installed files,
# has capital letters; and it names its developer both ways, as <developer>,
# which AppStream 0.16 (Debian 12's) does not know, and as <developer_name>,
# which 0.16 reads and AppStream 1.0 calls deprecated.
APPSTREAM_ACCEPTED='url-homepage-missing|cid-contains-uppercase-letter|unknown-tag developer|developer-name-tag-deprecated'

# The findings of AppStream's validator, read from standard input, of the
# kinds given (E, W, I, P) that APPSTREAM_ACCEPTED does not name; those it
# lists indented under each file it reads (validate-tree) too.
appstream_unexpected() {
  sed -n "s/^ *\([$1]: \)/\1/p" | grep -vE "^[$1]: [^ ]*: ($APPSTREAM_ACCEPTED)( |\$)" || true
}

# Fails unless the AppStream validator (appstreamcli, or the command given
# instead) finds nothing in the metadata file given, at its most pedantic,
# but what APPSTREAM_ACCEPTED names; prints what it found.
check_metainfo() {
  local file=$1 findings
  shift
  findings=$("${@:-appstreamcli}" validate --pedantic --no-net "$file" 2>&1) || true
  # The ID's capital letters are always noted: without that line, the
  # validator did not read the file.
  grep -q '^P: [^ ]*: cid-contains-uppercase-letter ' <<<"$findings" || {
    echo "metainfo: the validator did not read $file: $findings"
    return 1
  }
  [ -z "$(appstream_unexpected EWIP <<<"$findings")" ] || {
    echo "metainfo: $findings"
    return 1
  }
  echo "metainfo: $(basename "$file"), $("${@:-appstreamcli}" --version 2>/dev/null | head -n 1): nothing but"
  grep -E '^[EWIP]: ' <<<"$findings" | sed 's/^/  /'
}

# Configures and builds with the CMake preset named (CMakePresets.json), so
# that `cmake --preset NAME` builds the same, in the preset's folder or in
# $BUILD_DIR, with extra CMake arguments; with the compiler that $CXX names,
# if set, as CMake takes it from there.
build() {
  local preset=$1 folder=()
  shift
  [ -z "${BUILD_DIR:-}" ] || folder=(-B "$BUILD_DIR")
  logged cmake --preset "$preset" "${folder[@]}" "$@"
  if [ -n "${BUILD_DIR:-}" ]; then
    logged cmake --build "$BUILD_DIR" --parallel "$(nproc)"
  else
    logged cmake --build --preset "$preset" --parallel "$(nproc)"
  fi
  echo "built: the $preset preset${BUILD_DIR:+, in $BUILD_DIR}"
}

# Runs the tests that the preset named built (in $BUILD_DIR, if set) in
# parallel, with extra ctest arguments; a build without tests fails instead
# of passing.
run_tests() {
  local preset=$1 junit status=0
  shift
  junit=$(mktemp)
  if [ -n "${BUILD_DIR:-}" ]; then
    ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$(nproc)" \
      --output-junit "$junit" "$@" || status=$?
  else
    ctest --preset "$preset" --parallel "$(nproc)" --output-junit "$junit" "$@" || status=$?
  fi
  say_why_skipped "$junit"
  rm -f "$junit"
  return "$status"
}

# After a ctest run, one line for each test it skipped, with the reason the
# test gave: the last line of its output that is not gtest's own.
say_why_skipped() {
  [ -s "$1" ] || return 0
  python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as tree

for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    lines = (case.findtext("system-out") or "").splitlines()
    said = [line.strip() for line in lines if line.strip() and not line.startswith("[")]
    why = said[-1].removeprefix("skipped: ") if said else "it gave no reason"
    print(f"Skipped {case.get('name')}: {why}")
EOF
}
