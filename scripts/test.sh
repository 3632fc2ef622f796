#!/bin/sh
# Builds periodpatch and runs every test, in this order:
#  - the native tests under AddressSanitizer and UBSan (the sanitize
#    preset): the dialogue, the file cases and the faults, the fault sweep,
#    and the 300 random answers, its longest test;
#  - the native build with every test (the default preset): the same
#    tests, the players' read-me files, clang-tidy and cppcheck, the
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
# At the end it lists each skipped test with its reason, and says which
# Windows program the tests ran and why. The quick loop for everyday work
# is `cmake --workflow --preset quick` (CONTRIBUTING.md).
set -eu
cd "$(dirname "$0")/.."

# Builds and tests one preset; ctest's console is kept for the summary.
# (Called in a list, where set -e does not stop it: each step says.)
run() {
  cmake --preset "$1" || return
  cmake --build --preset "$1" || return
  { status=0; ctest --preset "$1" 2>&1 || status=$?; echo $status >"build/$1/ctest.status"; } |
    tee "build/$1/ctest.console"
  return "$(cat "build/$1/ctest.status")"
}

# Which tests were skipped, and why, and which Windows program ran.
summary() {
  echo
  echo "Skipped tests, and why:"
  for preset in sanitize default; do
    tests/skipped_tests.sh "build/$preset" "build/$preset/ctest.console"
  done
  cat build/default/windows-tests.txt 2>/dev/null || true
}

rm -f build/sanitize/ctest.console build/default/ctest.console
status=0
run sanitize && run default || status=$?
summary
exit $status
