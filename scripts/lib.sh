# SPDX-License-Identifier: MIT
# Sourced by the scripts: installing the Debian packages that packages.txt
# lists, running tools quietly, and the roots that mmdebstrap makes.
# shellcheck shell=bash

# Runs a command with its output in a log: prints nothing if it succeeds,
# and the whole log if it fails, returning its status. The log's file is
# removed as soon as it is open, so that an interrupt leaves none behind.
quiet_unless_failing() {
  local log status=0 write read
  log=$(mktemp)
  exec {write}>"$log" {read}<"$log"
  rm -f "$log"
  "$@" >&"$write" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat <&"$read"
  exec {write}>&- {read}<&-
  return "$status"
}

# Runs a command as root: through sudo unless already root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    env DEBIAN_FRONTEND=noninteractive "$@"
  else
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  fi
}

# The list of what each build needs.
packages_list=$(dirname "${BASH_SOURCE[0]}")/../packages.txt

# The packages of the groups of packages.txt named, each once, those of an
# @OTHER it takes in as well.
packages_of() {
  awk -v groups="$*" '
    function take(group,   i) {
      if (group in taken) return
      taken[group] = 1
      for (i = 1; i <= n; i++)
        if (owner[i] == group) {
          if (package[i] ~ /^@/) take(substr(package[i], 2))
          else if (!(package[i] in said)) { said[package[i]] = 1; print package[i] }
        }
    }
    /^[^#]/ && NF >= 2 { owner[++n] = $1; package[n] = $2 }
    END { split(groups, named, " "); for (g in named) take(named[g]) }
  ' "$packages_list"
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

# Installs the packages of the groups of packages.txt named, and any other
# package named, that are not installed yet, saying which in one line; with
# $TARVELO3_INSTALL_NOTHING set, fails instead, naming them.
install_packages() {
  local missing=() package word groups=() others=()
  for word; do
    if grep -q "^$word " "$packages_list"; then groups+=("$word"); else others+=("$word"); fi
  done
  for package in $(packages_of "${groups[@]}") "${others[@]}"; do
    is_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # Where the caller may install nothing (a test), it stops, naming them.
  if [ -n "${TARVELO3_INSTALL_NOTHING:-}" ]; then
    echo "Missing, and not installed here (TARVELO3_INSTALL_NOTHING is set): ${missing[*]}" >&2
    return 1
  fi
  echo "Installing with apt-get: ${missing[*]}"
  apt_get_when_unlocked update
  apt_get_when_unlocked install -y "${missing[@]}"
}

# apt-get as root with the arguments given, once no other process holds
# apt's or dpkg's locks, its output shown only if it fails. apt-get takes
# the lock of its lists (and of its archives) without waiting, so another
# run may take it between the wait and the call, as two installs started
# together do: a call that fails for a lock is made again, until
# $PACKAGE_LOCK_WAIT seconds have passed.
apt_get_when_unlocked() {
  local said status started=$SECONDS
  while :; do
    wait_for_package_locks || return 1
    status=0
    said=$(as_root apt-get -o DPkg::Lock::Timeout="$PACKAGE_LOCK_WAIT" "$@" 2>&1) || status=$?
    [ "$status" -ne 0 ] || return 0
    if ! grep -q '^E: Could not get lock' <<<"$said" || [ $((SECONDS - started)) -ge "$PACKAGE_LOCK_WAIT" ]; then
      echo "$said"
      return "$status"
    fi
    sleep 1
  done
}

# How long another package manager (a desktop's automatic upgrades, say) may
# hold apt's or dpkg's locks before the scripts give up, in seconds. apt-get
# waits for dpkg's lock itself, but `apt-get update` fails at once on the
# lists' lock, so each lock is waited for first.
PACKAGE_LOCK_WAIT=${PACKAGE_LOCK_WAIT:-600}

# The process holding a lock on the file named, as "PID (NAME)"; fails if
# none holds one. apt and dpkg lock with fcntl, which /proc/locks lists by
# device and inode, so this needs neither root nor another tool.
lock_holder() {
  local device pid
  device=$(stat -L -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  read -r major minor inode <<<"$device"
  device=$(printf '%02x:%02x:%d' "$major" "$minor" "$inode")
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
      [ -n "$said" ] || echo "Waiting up to ${PACKAGE_LOCK_WAIT} s for another package manager, process $holder, to release $lock"
      said=1
      if [ "$waited" -ge "$PACKAGE_LOCK_WAIT" ]; then
        echo "Gave up after ${PACKAGE_LOCK_WAIT} s: process $holder still holds $lock"
        return 1
      fi
      sleep 2
      waited=$((waited + 2))
    done
  done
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

# One run at a time of the scripts that build in, or read, this tree's
# build-debian/ (package.sh, test-package.sh, release.sh): another that is
# started meanwhile waits, saying so, until the first has ended. A script
# that such a run starts on the same tree holds it already
# ($TARVELO3_HOLDS_DEBIAN names the folder held).
hold_debian_folder() {
  local folder=$PWD/build-debian
  [ "${TARVELO3_HOLDS_DEBIAN:-}" != "$folder" ] || return 0
  mkdir -p "$folder"
  exec {debian_lock}>"$folder/.lock"
  if ! flock -n "$debian_lock"; then
    echo "Waiting for another run that builds in $folder to end"
    flock "$debian_lock"
  fi
  export TARVELO3_HOLDS_DEBIAN=$folder
}

# Makes the tarball given, unless it is there already: a root of the Debian
# release given, from the machine's own archive (which may be a snapshot,
# whose Release files are past their date), with mmdebstrap's further
# options given, compressed with zstd. mmdebstrap's log goes beside it,
# shown if it fails.
root_tarball() {
  local tarball=$1 suite=$2
  shift 2
  [ ! -s "$tarball" ] || return 0
  mkdir -p "$(dirname "$tarball")"
  # Made once, by one run: another that wants it meanwhile waits for it.
  (
    flock 9
    [ ! -s "$tarball" ] || exit 0
    mirror=$(debian_mirror) || exit 1
    mmdebstrap_to_tar --aptopt='Acquire::Check-Valid-Until "false"' --format=tar "$@" "$suite" - \
      "deb $mirror $suite main" 2>"$tarball.log" | zstd -q >"$tarball.new" || {
      cat "$tarball.log"
      rm -f "$tarball.new"
      exit 1
    }
    mv "$tarball.new" "$tarball"
  ) 9>"$tarball.lock"
}

# sbuild's and autopkgtest's unshare modes map a root's users to subordinate
# IDs of the user that runs them (/etc/subuid, /etc/subgid). Where that user
# has none, add_subordinate_ids gives it the 65536 after the last range
# given to anyone, saying so, and remove_subordinate_ids, which the caller
# runs when it ends, takes them back once no other run of these scripts
# still needs them. Each run that calls it is a holder, named by its process
# and that process's start time, in a folder under /run/lock; the range
# added, and only that, is recorded there and removed by the last holder to
# end (or by the next run, for holders that died without ending). All of it
# happens under one lock, so that runs side by side never take entries from
# each other, and the machine's own entries are never touched.
subordinate_ids_lock=/run/lock/tarvelo3-subordinate-ids
subordinate_ids() {
  as_root flock "$subordinate_ids_lock.lock" bash -c '
    set -euo pipefail
    action=$1 user=$2 holder=$3 state=$4/$2
    mkdir -p "$state/holders"
    # Holders whose process is gone, or is another one of the same number.
    for file in "$state"/holders/*; do
      [ -e "$file" ] || continue
      pid=${file##*/} pid=${pid%%:*}
      [ "${file##*/}" = "$pid:$(sed "s/.*) //" "/proc/$pid/stat" 2>/dev/null | cut -d" " -f20)" ] ||
        rm -f "$file"
    done
    if [ "$action" = add ]; then
      touch "$state/holders/$holder"
      if [ ! -s "$state/added" ] && ! { grep -q "^$user:" /etc/subuid 2>/dev/null &&
        grep -q "^$user:" /etc/subgid 2>/dev/null; }; then
        first=$(cat /etc/subuid /etc/subgid 2>/dev/null | awk -F: "\$2 + \$3 > top { top = \$2 + \$3 }
          END { print (top > 100000 ? top : 100000) }")
        echo "$user:$first:65536" | tee -a /etc/subuid /etc/subgid >"$state/added"
        echo "Subordinate IDs $user:$first:65536 added, for user namespaces, until the last run that needs them ends"
      fi
    else
      rm -f "$state/holders/$holder"
    fi
    if [ -z "$(ls -A "$state/holders")" ]; then
      [ ! -s "$state/added" ] || sed -i "/^$(cat "$state/added")\$/d" /etc/subuid /etc/subgid
      rm -rf "$state"
      rmdir "$4" 2>/dev/null || true
    fi
  ' subordinate_ids "$1" "$(id -un)" "$$:$(sed 's/.*) //' "/proc/$$/stat" | cut -d' ' -f20)" \
    "$subordinate_ids_lock"
}
add_subordinate_ids() {
  subordinate_ids add
}
remove_subordinate_ids() {
  subordinate_ids remove
}

# start_job NAME COMMAND ... starts the command in the background as the
# job NAME, its output in $job_logs/NAME.log (a folder the caller names).
# wait_for_jobs [--all] [NAME ...] waits for the jobs named (by default every
# one started and not yet waited for), in turn, and shows the log of each
# that failed (with --all, of each) under a line that says how it ended;
# the names of those that failed are added to $failed.
# With $jobs_at_once set, start_job first waits while that many jobs run,
# for one to end (wait -n), and keeps its status for wait_for_jobs. It
# forks nothing while it waits: a process forked then could take the number
# of a job that has ended, and bash would forget that job's status.
declare -A job_pids=() job_status=()
jobs_started=() failed='' job_logs='' jobs_at_once=${jobs_at_once:-}
start_job() {
  local name=$1 running ended pid
  shift
  while [ -n "$jobs_at_once" ]; do
    running=()
    for pid in "${job_pids[@]}"; do [ -n "${job_status[$pid]:-}" ] || running+=("$pid"); done
    [ ${#running[@]} -ge "$jobs_at_once" ] || break
    ended=0
    wait -n -p pid "${running[@]}" || ended=$?
    job_status[$pid]=$ended
  done
  "$@" >"${job_logs:?}/$name.log" 2>&1 &
  job_pids[$name]=$!
  jobs_started+=("$name")
}
wait_for_jobs() {
  local all='' name status
  [ "${1:-}" != --all ] || { all=1 && shift; }
  if [ $# -eq 0 ]; then
    for name in "${jobs_started[@]}"; do [ -z "${job_pids[$name]:-}" ] || set -- "$@" "$name"; done
  fi
  for name; do
    status=${job_status[${job_pids[$name]}]:-}
    if [ -z "$status" ]; then
      status=0
      wait "${job_pids[$name]}" || status=$?
    fi
    unset "job_status[${job_pids[$name]}]"
    unset "job_pids[$name]"
    [ "$status" -eq 0 ] || failed+=" $name"
    [ "$status" -ne 0 ] || [ -n "$all" ] || continue
    echo "== $name: $([ "$status" -eq 0 ] && echo passed || echo "FAILED, status $status")"
    sed 's/^/  | /' "$job_logs/$name.log"
  done
}
