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
# Windows program under Wine. Each pass runs whatever became of the
# other; at the end it counts each pass's tests, names those that failed
# and were skipped, with their reasons, and says which Windows program the
# tests ran. CONTRIBUTING.md tells what the tests need, and the quicker
# loop for everyday work.
#
# Ends with 0 only when both passes passed, else with 1; given anything
# but --help, which prints this, with 2, having built nothing.
set -eu
case $#:${1:-} in
  0:) ;;
  1:--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "usage: scripts/test.sh (--help tells more)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

# Builds and tests the preset $1: sets step to the step that failed, or
# to none, and ctest to ctest's status; ctest's results are kept for the
# summary as JUnit XML in build/$1/results.xml. (Called where set -e does
# not stop it: each step says.)
run() {
  step=none
  ctest=
  { mkdir -p "build/$1" && rm -f "build/$1/results.xml"; } || { step="making build/$1"; return 1; }
  cmake --preset "$1" || { step=configuring; return 1; }
  cmake --build --preset "$1" || { step=building; return 1; }
  ctest=0
  ctest --preset "$1" --output-junit "$PWD/build/$1/results.xml" || ctest=$?
  return "$ctest"
}

# Sums up the pass of the preset $1, which failed at the step $2 or none,
# and whose ctest ended with $3, from its results: tests/ctest_results.py
# counts and lists them.
summary() {
  echo
  if [ "$2" != none ]; then
    echo "The $1 pass failed at $2: it ran no test."
  elif ! python3 tests/ctest_results.py summary "$1" "$3" "build/$1/results.xml"; then
    echo "The $1 pass: ctest ended with $3, and its results cannot be listed (said above)."
  fi
}

status=0
run sanitize || status=1
sanitize_step=$step
sanitize_ctest=$ctest
run default || status=1
summary sanitize "$sanitize_step" "$sanitize_ctest"
summary default "$step" "$ctest"
echo
cat build/default/windows-tests.txt 2>/dev/null || true
exit $status
