#!/bin/sh
# tests/ctest_results.py, which scripts/test.sh sums each pass up with,
# reads what ctest writes with --output-junit: in a scratch project of
# tests that pass, fail, cannot start, skip by their return code, skip as
# GoogleTest does, and need a fixture that fails, it must list as failed
# exactly those that failed or could not run, and as skipped exactly those
# skipped, each with its reason.
#   check_ctest_results.sh SOURCE_DIR
# It uses cmake and ctest from PATH, and python3.
set -eu
results=$1/tests/ctest_results.py
work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-results-XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.21)
project(results NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME fails COMMAND sh -c "echo wrong; exit 1")
add_test(NAME cannot_start COMMAND /nonexistent/program)
add_test(NAME skips COMMAND sh -c "echo 'no tool & no <way>'; exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME skips_as_googletest COMMAND sh -c
  "printf '[ RUN      ] A.B\\nx.cpp:1: Skipped\\nno disk here\\n\\n[  SKIPPED ] A.B (0 ms)\\n'")
set_tests_properties(skips_as_googletest PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED \\]")
add_test(NAME setup_fails COMMAND sh -c "exit 1")
set_tests_properties(setup_fails PROPERTIES FIXTURES_SETUP broken)
add_test(NAME needs_setup COMMAND sh -c "exit 0")
set_tests_properties(needs_setup PROPERTIES FIXTURES_REQUIRED broken)
PROJECT
cmake -S "$work" -B "$work/build" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
ctest --test-dir "$work/build" --output-junit "$work/results.xml" >"$work/log" 2>&1 &&
  { cat "$work/log"; echo "FAILED: ctest passed a run with failed tests"; exit 1; }
failed=0
check() {
  said=$(python3 "$results" "$1" "$work/results.xml")
  if [ "$said" = "$2" ]; then
    echo "ok: $1: $(printf '%s' "$said" | tr '\n' ';')"
  else
    printf 'FAILED: %s listed:\n%s\nwanted:\n%s\n' "$1" "$said" "$2"
    failed=1
  fi
}
check failed "fails
cannot_start (not run: Unable to find executable)
setup_fails
needs_setup (not run: Fixture dependency failed)"
check skipped "  skips: no tool & no <way>
  skips_as_googletest: no disk here"
status=0
python3 "$results" failed "$work/missing.xml" >/dev/null 2>&1 || status=$?
[ $status -eq 1 ] || { echo "FAILED: results that cannot be read: status $status"; failed=1; }
exit $failed
