#!/bin/sh
# Builds periodpatch and runs every test, in this order:
#  - the native tests under AddressSanitizer and UBSan (the sanitize
#    preset): the dialogue, the file cases and the faults, the fault sweep
#    and its plan checked on the recorded runs, the players' read-me
#    files, and the 300 random answers, its longest test;
#  - the native build with every test (the default preset): the same
#    tests, clang-tidy and cppcheck, the
#    install, the demo without GoogleTest; both releases, each made twice
#    from two copies of the source and compared, then unpacked, run and
#    their license files and notices checked; releases without their
#    notices refused; and the round trip: both releases and their sources
#    published by scripts/release.sh in a clean Debian root, and rebuilt
#    in another from their records by the published source's own
#    scripts/rebuild.sh;
#  - in that same run, with MinGW-w64 and Wine installed (skipped, and
#    said so, when not): the same tests, the fault sweep among them,
#    against the Windows program under Wine, and the fallback to the
#    64-bit program where 32-bit Wine cannot start.
# Each pass runs whatever the other did: a failure under the sanitizers
# still lets every test of the default build run. At the end it names,
# for each pass, the tests that failed (or the step that did) and the
# tests skipped, each with its reason, and says which Windows program the
# tests ran and why; it ends with 0 only when both passes passed. The
# quick loop for everyday work is `cmake --workflow --preset quick`
# (CONTRIBUTING.md).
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
