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
# What making and checking the Debian package adds: dpkg-shlibdeps (in
# dpkg-dev) and file, which read its dependencies off the executable, and the
# checkers of the package, its menu entry, manual page and AppStream metadata
# (whose composer reads the SVG icon through librsvg2-common, and xmllint
# its fields), and of its program's hardening (hardening-check, in
# devscripts).
PACKAGE_PACKAGES=(dpkg-dev file lintian desktop-file-utils man-db appstream appstream-compose librsvg2-common
  libxml2-utils devscripts)
# What testing the package adds: GLib's gio, which launches the menu entry as
# desktops do, and dpkg-repack, which saves an installed Tarvelo3 to put back.
PACKAGE_TEST_PACKAGES=(libglib2.0-bin dpkg-repack)
# What the Windows build needs: the mingw-w64 cross-compilers, CMake,
# dpkg-dev to unpack freeglut's Debian source package, and rsvg-convert and
# icotool to make the program's icon.
WINDOWS_PACKAGES=(mingw-w64 cmake make dpkg-dev librsvg2-bin icoutils)
# What testing the Windows build adds: Wine, 64-bit, and what reads the
# exe's resources back: wrestool and icotool, and xmllint for its manifest.
WINE_PACKAGES=(wine wine64 icoutils libxml2-utils)
# What the ARM builds need beyond the program's own build tools: Debian's
# cross compilers for arm64 and armhf, mmdebstrap to unpack those
# architectures' libraries into a sysroot of the build's own, and what the
# Debian packages are made and checked with.
ARM_PACKAGES=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf mmdebstrap dpkg-dev file lintian)
# What testing the ARM builds adds: user-mode emulation.
ARM_TEST_PACKAGES=(qemu-user-static)
# What making a release adds: git, to archive the commit;
# strip-nondeterminism, which clears the times, owners and order that zip
# files would otherwise take from the machine that made them; unzip to list
# them; and what reads its .buildinfo back as Debian's tools do, Perl's Dpkg
# modules (in dpkg-dev) and python3-debian.
RELEASE_PACKAGES=(git strip-nondeterminism unzip python3-debian)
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

# Exports the flags Debian builds its own packages with, all hardening on
# (bind-now included), for the architecture named or the machine's own.
# CMake reads no CPPFLAGS, so they join CXXFLAGS. To them come the hardening
# flags that Debian 13's dpkg-buildflags adds for the architecture and
# Debian 12's does not, wherever its compiler has them: stack clash
# protection everywhere, and control-flow protection on amd64 (Intel's CET)
# and arm64 (branch protection).
export_debian_build_flags() {
  local arch=${1:-$(dpkg --print-architecture)} cxx flag newer=(-fstack-clash-protection)
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  eval "$(DEB_HOST_ARCH=$arch dpkg-buildflags --export=sh)"
  export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
  case $arch in
    amd64) newer+=(-fcf-protection) ;;
    arm64) newer+=(-mbranch-protection=standard) ;;
  esac
  cxx=${CXX:-g++}
  [ "$arch" = "$(dpkg --print-architecture)" ] ||
    cxx=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-g++
  for flag in "${newer[@]}"; do
    case " $CXXFLAGS " in
      *" $flag "*) ;;
      *) if "$cxx" -Werror "$flag" -x c++ -c /dev/null -o /dev/null 2>/dev/null; then
        CXXFLAGS+=" $flag"
      fi ;;
    esac
  done
}

# Fails unless the executable given has every protection that
# hardening-check looks for: a position-independent executable, stack
# protection, read-only relocations bound at once, and FORTIFY_SOURCE and
# control-flow protection where they can be had:
# - FORTIFY_SOURCE checks a call only where the compiler can size its target;
#   it leaves unchecked those it cannot. hardening-check counts such calls as
#   unprotected: the one the program has is memcpy, with which std::string
#   copies the startup ID into storage it has just made for it. Any other
#   fails.
# - Control-flow protection (-fcf-protection) marks the executable only
#   where every object linked into it is marked, the C library's start-up
#   files (Scrt1.o) among them, as Debian 12's and 13's are not; then it is required,
#   and otherwise, on amd64, its ENDBR64 instructions in the program's code.
# (Stack clash protection shows only in a function with a frame large
# enough to probe, which the program has none of: hardening-check then says
# "unknown", which it does not count as a failure.)
check_hardening() {
  local binary=$1 report unprotected crt skip=(--nofortify --nocfprotection)
  # Branch protection is arm64's: Debian 13's hardening-check looks for it
  # in every program, whatever its architecture.
  if [ "$(dpkg --print-architecture)" != arm64 ] &&
    grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1)"; then
    skip+=(--nobranchprotection)
  fi
  # What it skips it still reports, unprotected calls and all.
  report=$(hardening-check --verbose "${skip[@]}" "$binary") || {
    echo "$report"
    return 1
  }
  unprotected=$(sed -n 's/^\tunprotected: //p' <<<"$report" | LC_ALL=C sort -u | tr '\n' ' ')
  [ -z "$unprotected" ] || [ "$unprotected" = "memcpy " ] || {
    echo "$report"
    echo "hardening-check: unprotected calls of ${unprotected}in $binary"
    return 1
  }
  crt=$(${CXX:-g++} -print-file-name=Scrt1.o)
  if grep -q 'x86 feature: IBT, SHSTK' <<<"$(readelf --notes "$crt" 2>/dev/null)"; then
    grep -q '^ Control flow integrity: yes' <<<"$report" || {
      echo "$report"
      echo "hardening-check: no control-flow protection in $binary, though $crt has it"
      return 1
    }
  elif [ "$(dpkg --print-architecture)" = amd64 ]; then
    # Compiled in all the same: each function begins with ENDBR64.
    objdump --disassemble "$binary" | grep -c endbr64 >/dev/null || {
      echo "hardening-check: $binary was not compiled with -fcf-protection"
      return 1
    }
  fi
  echo "hardening-check: $(basename "$binary"): all it checks$([ -z "$unprotected" ] ||
    echo ", FORTIFY_SOURCE but for one memcpy it cannot size")"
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

# Fails unless lintian, at its most pedantic, finds no error and no warning
# in the Debian package given. The one warning it may give is Debian 13's
# lintian's on the AppStream metadata, which names no finding: it passes
# only where appstreamcli, run on the package's files as lintian runs it,
# finds no error or warning but what APPSTREAM_ACCEPTED names.
check_package() {
  local deb=$1 log failing tree findings='' status=1
  log=$(mktemp)
  if lintian --pedantic --info --fail-on error,warning "$deb" >"$log" 2>&1; then
    rm -f "$log"
    echo "lintian: $(basename "$deb"): no error and no warning"
    return 0
  fi
  failing=$(grep -E '^[EW]: ' "$log" | grep -v '^W: [^ ]*: appstream-metadata-validation-failed ' ||
    true)
  if [ -z "$failing" ] && grep -q '^W: [^ ]*: appstream-metadata-validation-failed ' "$log"; then
    tree=$(mktemp -d)
    dpkg-deb --extract "$deb" "$tree"
    findings=$(appstreamcli validate-tree --no-net "$tree" 2>&1) || true
    rm -rf "$tree"
    echo "appstreamcli validate-tree: $findings" >>"$log"
    findings=$(sed -n 's/^ *\([EW]: \)/\1/p' <<<"$findings")
  fi
  if [ -n "$findings" ] && [ -z "$(appstream_unexpected EW <<<"$findings")" ]; then
    status=0
    echo "lintian: $(basename "$deb"): its AppStream warning is for these alone:"
    sed 's/^/  /' <<<"$findings"
  else
    cat "$log"
    echo "lintian: $deb has findings"
  fi
  rm -f "$log"
  return "$status"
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
