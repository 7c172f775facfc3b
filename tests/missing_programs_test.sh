#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A program that the tests need, removed after a first configure, is missing
# at the next configure of the same build folder, with its package named:
# cmake/Packages.cmake looks it up again rather than keep what the cache
# found, and names the package that a list of packages gives for it. A
# project of the test's own uses the module to look up a program that only a
# folder of the test's own, on the PATH, holds. What the build needs and
# cannot find stops one configure, naming every package that brings it.
set -euo pipefail
module=$(realpath "$(dirname "$0")/../cmake/Packages.cmake")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project" "$work/bin"
cat >"$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.18)
project(missing NONE)
set(TARVELO3_PACKAGES_LIST $work/packages.txt)
include($module)
tarvelo3_missing_programs(missing tarvelo3-test-tool)
message(STATUS "missing: [\${missing}]")
EOF
echo 'tests  tarvelo3-test-package  tarvelo3-test-other,tarvelo3-test-tool' >"$work/packages.txt"
printf '#!/bin/sh\n' >"$work/bin/tarvelo3-test-tool"
chmod +x "$work/bin/tarvelo3-test-tool"

# What the configure of the folder says is missing.
missing() {
  PATH="$work/bin:$PATH" cmake -S "$work/project" -B "$work/build" |
    sed -n 's/^-- missing: \[\(.*\)\]$/\1/p'
}
failures=0
expect() {
  local when=$1 wanted=$2 seen
  seen=$(missing)
  if [ "$seen" = "$wanted" ]; then
    echo "passed: $when, missing: [$seen]"
  else
    echo "FAILED: $when, missing: [$seen], not [$wanted]"
    failures=$((failures + 1))
  fi
}
expect "with the program there" ""
rm "$work/bin/tarvelo3-test-tool"
expect "with it removed since, in the same build folder" "tarvelo3-test-package"
printf '#!/bin/sh\n' >"$work/bin/tarvelo3-test-tool"
chmod +x "$work/bin/tarvelo3-test-tool"
expect "with it installed again" ""

# What the build needs and cannot find, a library that find_package cannot
# find (here GLUT, which the test tells CMake not to find), a program and a
# Python module, stops one configure, naming every package that brings them.
mkdir "$work/library"
cat >"$work/library/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.18)
project(missing_library NONE)
set(TARVELO3_PACKAGES_LIST $work/packages.txt)
include($module)
tarvelo3_require(LIBRARIES GLUT PROGRAMS tarvelo3-test-gone PYTHON_MODULES tarvelo3_test_module)
EOF
{
  echo 'default  tarvelo3-test-glut-package  GLUT'
  echo 'default  tarvelo3-test-gone-package  tarvelo3-test-gone'
  echo 'default  tarvelo3-test-module-package  tarvelo3_test_module'
} >>"$work/packages.txt"
wanted='install the Debian packages tarvelo3-test-glut-package tarvelo3-test-gone-package tarvelo3-test-module-package'
if said=$(cmake -S "$work/library" -B "$work/library-build" -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON 2>&1); then
  echo "FAILED: the configure passed without GLUT, the program and the module"
  failures=$((failures + 1))
elif tr -s ' \n' ' ' <<<"$said" | grep -qF "$wanted"; then
  echo "passed: without GLUT, the program and the module, one configure stops, naming their packages"
else
  echo "$said"
  echo "FAILED: the configure did not say: $wanted"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
