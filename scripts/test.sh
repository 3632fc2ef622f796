#!/bin/sh
# Builds periodpatch and runs every test, in two passes:
#   scripts/test.sh
#
# First the native tests under AddressSanitizer and UBSan (the sanitize
# preset); then the default build with every test: the same native
# tests, static analysis, the install, the demo, both releases made
# twice and compared, checked and refused without their notices, their
# round trip through clean Debian roots (scripts/release.sh, then
# scripts/rebuild.sh), and, where MinGW-w64 and Wine are installed, the
# Windows program under Wine. Each pass runs whatever the other did; at
# the end it names each pass's failed and skipped tests, with their
# reasons, and which Windows program the tests ran. CONTRIBUTING.md
# tells what the tests need, and the quicker loop for everyday work.
#
# Ends with 0 only when both passes passed, else with 1.
set -eu
cd "$(dirname "$0")/.."

# Builds and tests one preset; ctest's results are kept for the summary
# as JUnit XML in build/PRESET/results.xml, with its status beside them,
# and the step that failed, if one did, in build/PRESET/failed-step.
# (Called where set -e does not stop it: each step says.)
run() {
  mkdir -p "build/$1"
  rm -f "build/$1/results.xml" "build/$1/ctest.status" "build/$1/failed-step"
  cmake --preset "$1" || { echo configuring >"build/$1/failed-step"; return 1; }
  cmake --build --preset "$1" || { echo building >"build/$1/failed-step"; return 1; }
  ctest_status=0
  ctest --preset "$1" --output-junit "$PWD/build/$1/results.xml" || ctest_status=$?
  echo $ctest_status >"build/$1/ctest.status"
  return $ctest_status
}

# For each pass: what failed, and which tests were skipped and why, read
# from its results by tests/ctest_results.py; then which Windows program
# ran.
summary() {
  for preset in sanitize default; do
    echo
    if [ -f "build/$preset/failed-step" ]; then
      echo "The $preset pass failed at $(cat "build/$preset/failed-step"): it ran no test."
      continue
    fi
    ctest_status=$(cat "build/$preset/ctest.status")
    results=build/$preset/results.xml
    failed= skipped=
    if ! failed=$(python3 tests/ctest_results.py failed "$results" 2>&1) ||
       ! skipped=$(python3 tests/ctest_results.py skipped "$results" 2>&1); then
      echo "The $preset pass: ctest ended with $ctest_status, and its results cannot be listed: $failed$skipped"
      continue
    fi
    if [ -n "$failed" ]; then
      echo "Failed tests of the $preset pass:"
      printf '%s\n' "$failed" | sed 's/^/  /'
    elif [ "$ctest_status" -ne 0 ]; then
      echo "The $preset pass failed: ctest ended with $ctest_status."
    else
      echo "The $preset pass passed."
    fi
    echo "Skipped tests of the $preset pass, and why:"
    [ -z "$skipped" ] || printf '%s\n' "$skipped"
  done
  echo
  cat build/default/windows-tests.txt 2>/dev/null || true
}

status=0
run sanitize || status=1
run default || status=1
summary
exit $status
