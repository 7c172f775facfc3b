# SPDX-License-Identifier: MIT
# Sourced by the scripts that name a build's version: the tree's, its
# Debian package's, and the release's commit.
# shellcheck shell=bash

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
# vUPSTREAM, where that tag's debian/changelog has this very version at its
# top; otherwise the one that added the release to debian/changelog (in a
# clone without tags, or for a later revision of the same upstream release,
# such as 1.0.0-2, which has no tag of its own).
release_commit() {
  local tagged
  if tagged=$(git rev-parse -q --verify "refs/tags/v${1%-*}^{commit}") &&
    [ "$(git show "$tagged:debian/changelog" | dpkg-parsechangelog -l- -SVersion)" = "$1" ]; then
    echo "$tagged"
    return
  fi
  git log --format=%H -S"tarvelo3 ($1)" -- debian/changelog | tail -n 1
}

# The commit of the upstream release given: its tag vUPSTREAM, or the commit
# that added its first entry to debian/changelog.
upstream_commit() {
  git rev-parse -q --verify "refs/tags/v$1^{commit}" ||
    git log --format=%H -S"tarvelo3 ($1-" -- debian/changelog | tail -n 1
}

# The version of the Debian package of the tree (see scripts/package.sh):
# the release's, at its commit; UPSTREAM+N.gHASH-1 on any later commit, N
# the commits since the upstream release (not since its latest revision),
# so that every snapshot sorts above every snapshot built before it. A
# source tarball, which has no history, has it in data/version.
package_version() {
  local released release upstream since
  if [ ! -e .git ]; then
    cat data/version 2>/dev/null && return
    echo "no data/version here: not a tarball that scripts/package.sh made"
    return 1
  fi
  # A shallow clone lacks the commits between the release and the tree, so
  # it would count too few of them, or find none and take the release's
  # own version for other bytes.
  if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    echo "this clone is shallow, so the commits since the release cannot be counted for the" \
      "version: deepen it (git fetch --unshallow) or clone it whole"
    return 1
  fi
  released=$(dpkg-parsechangelog -SVersion)
  release=$(release_commit "$released")
  [ -n "$release" ] || {
    echo "no tag v${released%-*}, and no commit that added $released to debian/changelog"
    return 1
  }
  if [ "$release" = "$(git rev-parse HEAD)" ]; then
    echo "$released"
    return
  fi
  upstream=$(upstream_commit "${released%-*}")
  since=$(git rev-list --count "$upstream..HEAD")
  echo "${released%-*}+$since.g$(git rev-parse --short=12 HEAD)-1"
}
