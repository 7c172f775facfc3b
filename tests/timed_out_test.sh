#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A test program that ctest times out leaves nothing behind: not its own
# folder (with the X server's cookie, the program's home and what the
# browsers and Wine keep), nor its X server's socket and lock in /tmp, nor a
# process. The test program given, repeating one of its tests for ever, is
# run by a ctest of the test's own with a time-out of 2 s, in a temporary
# folder of the test's own; so is one killed by SIGKILL to its group, and
# one whose watcher of its folder is killed.
#   tests/timed_out_test.sh TEST_PROGRAM GTEST_FILTER
set -euo pipefail
program=$(realpath "$1") filter=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/tests"
touch "$work/started"

# What the test program left: entries in its temporary folder, X servers'
# files made since the test began whose server is gone, and processes that
# still have the folder open.
leftovers() {
  local lock pid
  find "$work/tmp" -mindepth 1 -maxdepth 1
  for lock in /tmp/.X*-lock; do
    [ -e "$lock" ] && [ "$lock" -nt "$work/started" ] || continue
    pid=$(tr -dc 0-9 <"$lock")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || echo "$lock, of a server that is gone"
  done
  { find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 -lname "$work/tmp/*" 2>/dev/null || true; } |
    cut -d/ -f3 | sort -u | while read -r pid; do
      echo "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo gone))"
    done
}

# Waits up to 30 s for nothing to be left; says what was, if anything.
failures=0
expect_nothing_left() {
  local when=$1 left=''
  for _ in $(seq 60); do
    left=$(leftovers)
    [ -n "$left" ] || break
    sleep 0.5
  done
  if [ -z "$left" ]; then
    echo "passed: $when, nothing is left"
  else
    echo "FAILED: $when, left behind:"
    echo "$left" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

# Timed out by ctest.
cat >"$work/tests/CTestTestfile.cmake" <<EOF
add_test(timed_out "$program" "--gtest_filter=$filter" "--gtest_repeat=-1")
set_tests_properties(timed_out PROPERTIES TIMEOUT 2 ENVIRONMENT "TMPDIR=$work/tmp")
EOF
ctest --test-dir "$work/tests" >"$work/ctest.log" 2>&1 || true
grep -q Timeout "$work/ctest.log" || {
  cat "$work/ctest.log"
  echo "FAILED: ctest did not time the test out"
  exit 1
}
expect_nothing_left "timed out by ctest after 2 s"

# Killed with its whole process group, as an interrupt or a killed CI
# ends it, once it has made its folder.
TMPDIR=$work/tmp setsid "$program" "--gtest_filter=$filter" --gtest_repeat=-1 >/dev/null 2>&1 &
group=$!
for _ in $(seq 100); do
  [ -z "$(find "$work/tmp" -mindepth 1 -maxdepth 1)" ] || break
  sleep 0.1
done
sleep 1
kill -KILL -- "-$group"
wait "$group" 2>/dev/null || true
expect_nothing_left "killed with its process group"

# The process that watches the folder holds none of the descriptors the
# test program was given (here 7, open on a file of the test's), and a test
# program whose watcher has died still ends with its own status, 0 (it
# runs its test three times, so that the watcher is found while it runs).
(exec 7>"$work/descriptor" && TMPDIR=$work/tmp exec "$program" "--gtest_filter=$filter" --gtest_repeat=3 \
  >"$work/run.log" 2>&1) &
run=$!
# The watcher: the shell whose last argument is the test program's folder
# (the X server's arguments name a file in it too).
watcher_of_folder() {
  local cmdline
  for cmdline in $(grep -l -a -F "$work/tmp/tarvelo3-test-" /proc/[0-9]*/cmdline 2>/dev/null); do
    tr '\0' '\n' <"$cmdline" 2>/dev/null | awk -v folder="^$work/tmp/tarvelo3-test-[^/]*\$" \
      'NR == 1 { shell = $0 == "sh" } { last = $0 } END { exit !(shell && last ~ folder) }' &&
      echo "${cmdline//[^0-9]/}" && return
  done
  return 1
}
# The processes whose parent is the one given.
children_of() {
  awk -v parent="$1" '{ sub(/.*\) /, "") } $2 == parent { split(FILENAME, path, "/"); print path[3] }' \
    /proc/[0-9]*/stat 2>/dev/null || true
}
watcher=''
for _ in $(seq 100); do
  watcher=$(watcher_of_folder) && break
  sleep 0.1
done
if [ -z "$watcher" ]; then
  echo "FAILED: no process watches the test program's folder"
  failures=$((failures + 1))
else
  held=$(find "/proc/$watcher/fd" -mindepth 1 -printf '%f\n' | sort -n | tr '\n' ' ')
  if [ "$held" = "0 1 2 " ]; then
    echo "passed: the watcher holds only its standard descriptors"
  else
    echo "FAILED: the watcher holds the descriptors $held, not only 0 1 2"
    failures=$((failures + 1))
  fi
  # With what it started (the cat that reads the socket), so that no
  # reader is left.
  kill -STOP "$watcher"
  for child in $(children_of "$watcher"); do kill -KILL "$child" 2>/dev/null || true; done
  kill -KILL "$watcher"
fi
status=0
wait "$run" || status=$?
if [ "$status" -eq 0 ]; then
  echo "passed: with its watcher killed, the test program ended with status 0"
else
  cat "$work/run.log"
  echo "FAILED: with its watcher killed, the test program ended with status $status"
  failures=$((failures + 1))
fi
expect_nothing_left "after a run whose watcher was killed"
[ "$failures" -eq 0 ]
