#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the CMake preset named needs (packages.txt), builds it and
# runs its tests as its test preset says, in parallel; each test starts its
# own Xvfb, so no display is needed:
#   scripts/test.sh [PRESET] [CMAKE-ARGUMENTS]      PRESET: tests (the default),
#       clang, sanitize, install, bench, web-tests, web-bench, windows-tests, arm-tests
# The presets that test another platform's build make it first, with its
# build script (scripts/build-PLATFORM.sh); with -DTARVELO3_WEB_BUILD=FOLDER,
# the web page built there (by another Emscripten, say) is tested instead.
# $BUILD_DIR names another build folder; a skipped test says why.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
preset=${1:-tests}
shift || true
# Only a test preset, before anything is installed: packages.txt names
# other groups too (check, debian, release, ...), which have no tests.
# They are read with awk, as nothing else may be installed yet.
test_presets=$(awk '/^  "testPresets"/ { inside = 1 } /^  "workflowPresets"/ { inside = 0 }
  inside && match($0, /^ *(\{ )?"name": "[^"]+"/) { sub(/^ *(\{ )?"name": "/, ""); sub(/".*/, "")
    names = names " " $0 }
  END { print substr(names, 2) }' CMakePresets.json)
[[ " $test_presets " == *" $preset "* ]] || {
  echo "No test preset named $preset here: ${test_presets// /, }" >&2
  exit 2
}
case "${CXX:-}" in clang*) install_packages clang ;; esac
install_packages "$preset"
case $preset in
web-tests | web-bench) [[ " $* " == *" -DTARVELO3_WEB_BUILD="* ]] || scripts/build-web.sh ;;
windows-tests) scripts/build-windows.sh ;;
arm-tests) scripts/build-arm.sh ;;
esac

# In another folder, ctest is given the test preset's options rather than
# the preset itself: CMake 3.25's ctest runs a preset's tests in the
# preset's own folder, whatever --test-dir says.
folder=() build=(--preset "$preset") tests=(--preset "$preset")
if [ -n "${BUILD_DIR:-}" ]; then
  folder=(-B "$BUILD_DIR") build=("$BUILD_DIR")
  options=$(python3 scripts/test_preset_options.py CMakePresets.json "$preset")
  mapfile -t tests <<<"$options"
  tests+=(--test-dir "$BUILD_DIR")
fi
quiet_unless_failing cmake --preset "$preset" "${folder[@]}" "$@"
quiet_unless_failing cmake --build "${build[@]}" --parallel "$(nproc)"
echo "built: the $preset preset${BUILD_DIR:+, in $BUILD_DIR}"

junit=$(mktemp)
trap 'rm -f "$junit"' EXIT
status=0
ctest "${tests[@]}" --parallel "$(nproc)" --output-junit "$junit" || status=$?
# One line for each test skipped, with the reason it gave: the last line of
# its output that is not gtest's own.
[ ! -s "$junit" ] || python3 - "$junit" <<'EOF'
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
exit "$status"
