#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian versions that scripts/versions.sh gives a tree's commits always
# increase along its history, as dpkg compares them: a release, snapshots
# after it, a later revision of the same upstream release (which holds older
# code than the snapshots before it, and sorts below them), snapshots after
# that, which sort above every earlier one, and a new upstream release. The
# history is a repository of the test's own, once with the releases tagged
# and once without tags, as in a clone that did not fetch them.
set -euo pipefail
for tool in git dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || {
    echo "skipped: needs $tool (git, dpkg-dev)"
    exit 77
  }
done
versions=$(realpath "$(dirname "$0")/../scripts/versions.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t \
  GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t

# A changelog entry of the version given, put on top.
release() {
  {
    printf 'tarvelo3 (%s) unstable; urgency=medium\n\n  * Release %s.\n\n' "$1" "$1"
    printf ' -- T <t@t>  Tue, 22 Dec 2026 12:00:00 +0000\n\n'
    cat debian/changelog 2>/dev/null || true
  } >debian/changelog.new
  mv debian/changelog.new debian/changelog
}

# The history, step by step: what each step is, and what it does.
steps=(
  "the release 1.0.0-1" "release 1.0.0-1"
  "the first snapshot after it" "true"
  "the second snapshot after it" "true"
  "the revision-only release 1.0.0-2" "release 1.0.0-2"
  "the first snapshot after that" "true"
  "the second snapshot after that" "true"
  "the upstream release 1.1.0-1" "release 1.1.0-1"
  "a snapshot after it" "true"
)
# Where each step's version must sort, lowest first: the revision-only
# release below the snapshots made before it, all else in the order made.
sorted=(0 3 1 2 4 5 6 7)

failures=0
check_history() {
  local tags=$1 repo=$work/$1 i version
  local -a seen=()
  mkdir -p "$repo/debian"
  (
    cd "$repo"
    git init -q
    for ((i = 0; i < ${#steps[@]}; i += 2)); do
      ${steps[i + 1]}
      echo "$i" >step
      git add -A
      git commit -q -m "step $i"
      if [ "$tags" = tagged ] && [[ ${steps[i + 1]} == "release "*-1 ]]; then
        version=${steps[i + 1]#release }
        git tag "v${version%-*}"
      fi
      # shellcheck source=../scripts/versions.sh
      . "$versions"
      version=$(package_version) || {
        echo "FAILED ($tags): no version for ${steps[i]}: $version"
        exit 1
      }
      echo "$version"
    done
  ) >"$work/$tags.versions" || {
    cat "$work/$tags.versions"
    failures=$((failures + 1))
    return
  }
  mapfile -t seen <"$work/$tags.versions"
  for ((i = 0; i < ${#steps[@]} / 2; i++)); do
    echo "$tags: ${steps[2 * i]}: ${seen[i]}"
  done
  local lower higher
  for ((i = 1; i < ${#sorted[@]}; i++)); do
    lower=${sorted[i - 1]} higher=${sorted[i]}
    dpkg --compare-versions "${seen[lower]}" lt "${seen[higher]}" || {
      echo "FAILED ($tags): ${steps[2 * higher]}, ${seen[higher]}, does not sort above" \
        "${steps[2 * lower]}, ${seen[lower]}"
      failures=$((failures + 1))
    }
  done
  # The releases are built as their own versions, the snapshots as
  # UPSTREAM+N.gHASH-1.
  for i in 0 3 6; do
    [ "${seen[i]}" = "${steps[2 * i + 1]#release }" ] || {
      echo "FAILED ($tags): ${steps[2 * i]} was built as ${seen[i]}"
      failures=$((failures + 1))
    }
  done
  [[ ${seen[4]} =~ ^1\.0\.0\+4\.g[0-9a-f]{12}-1$ ]] || {
    echo "FAILED ($tags): ${steps[8]} was built as ${seen[4]}, not 1.0.0+4.gHASH-1"
    failures=$((failures + 1))
  }
}
check_history tagged
check_history untagged
[ "$failures" -eq 0 ] && echo "passed: every version sorts where it belongs, with tags and without"
