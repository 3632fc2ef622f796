#!/bin/sh
# How scripts/test.sh sums its passes up, and the status it ends with:
#  - tests/ctest_results.py reads what ctest writes with --output-junit:
#    in a scratch project of tests that pass, fail, cannot start, skip by
#    their return code, skip as GoogleTest does, and need a fixture that
#    fails, it must list as passed the one that passed, as failed exactly
#    those that failed or could not run, and as skipped exactly those
#    skipped, each with its reason;
#  - scripts/test.sh, in a scratch tree with stand-ins for cmake and ctest,
#    ends with 0 only when both passes passed, and counts for each pass
#    the tests run, failed and skipped, naming each failed and skipped
#    one, or none, or the step that failed, or ctest's status where its
#    results cannot be read; given --help, it
#    prints its header and ends with 0, and given anything else, it ends
#    with 2, and neither builds anything.
#   check_test_summary.sh SOURCE_DIR
# It uses cmake, ctest and python3 from PATH; without python3, which
# scripts/test.sh reads the results with, it is skipped (status 77).
set -eu
results=$1/tests/ctest_results.py
command -v python3 >/dev/null ||
  { echo "the summary of scripts/test.sh is not checked: python3 is not installed (apt-get install python3)"; exit 77; }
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
check passed "passes"
check failed "fails
cannot_start (not run: Unable to find executable)
setup_fails
needs_setup (not run: Fixture dependency failed)"
check skipped "  skips: no tool & no <way>
  skips_as_googletest: no disk here"
status=0
python3 "$results" failed "$work/missing.xml" >/dev/null 2>&1 || status=$?
[ $status -eq 1 ] || { echo "FAILED: results that cannot be read: status $status"; failed=1; }

# scripts/test.sh with stand-ins: a cmake whose build fails for the preset
# in $FAIL_BUILD, and a ctest that writes results in which one test fails
# for each preset in $FAIL_TESTS.
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/tests" "$work/bin"
cp "$1/scripts/test.sh" "$tree/scripts/"
cp "$results" "$tree/tests/"
cat >"$work/bin/cmake" <<STANDIN
#!/bin/sh
: >"$work/built"
[ "\$*" != "--build --preset \$FAIL_BUILD" ] || exit 2
STANDIN
cat >"$work/bin/ctest" <<'STANDIN'
#!/bin/sh
[ "$2" != "$NO_RESULTS" ] || exit 8
case " $FAIL_TESTS " in
  *" $2 "*) state=fail; status=8 ;;
  *) state=run; status=0 ;;
esac
cat >"$4" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="stand-in">
  <testcase name="a.passes" status="run"><system-out>fine</system-out></testcase>
  <testcase name="a.checks" status="$state"><system-out>said</system-out></testcase>
  <testcase name="a.skips" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/><system-out>no tool here</system-out></testcase>
</testsuite>
XML
exit $status
STANDIN
chmod +x "$work/bin/cmake" "$work/bin/ctest"
# What the summary says of the pass $1 that "passed" or is "failing", as
# $2 says, else $2 itself.
said_of() {
  case $2 in
    passed) printf 'The %s pass passed: 3 tests, 0 failed, 1 skipped.;Failed tests of the %s pass: none;' "$1" "$1" ;;
    failing) printf 'The %s pass failed, ctest ending with 8: 3 tests, 1 failed, 1 skipped.;Failed tests of the %s pass:;  a.checks;' "$1" "$1" ;;
    *) printf '%s' "$2" ;;
  esac
}
# Each case: a name, $FAIL_BUILD, $FAIL_TESTS, the preset whose ctest
# writes no results, the status wanted, what the summary must say of each
# pass (see said_of), and how many passes list the skip.
while IFS='|' read -r name fail_build fail_tests no_results wanted sanitize default skips; do
  sanitize=$(said_of sanitize "$sanitize")
  default=$(said_of default "$default")
  rm -rf "$tree/build"
  status=0
  FAIL_BUILD=$fail_build FAIL_TESTS=$fail_tests NO_RESULTS=$no_results PATH="$work/bin:$PATH" \
    "$tree/scripts/test.sh" >"$work/log" 2>&1 || status=$?
  summed=$(sed -n -e '/^The \(sanitize\|default\) pass\|^Failed tests of\|^  a\.checks$/p' \
             "$work/log" | tr '\n' ';')
  if [ $status -eq "$wanted" ] && [ "$summed" = "$sanitize$default" ] &&
     [ "$(grep -c '^  a.skips: no tool here$' "$work/log")" -eq "$skips" ]; then
    echo "ok: test.sh, $name: $status; $summed"
  else
    cat "$work/log"
    echo "FAILED: test.sh, $name: status $status (wanted $wanted), summed up: $summed"
    failed=1
  fi
done <<CASES
both passes pass||||0|passed|passed|2
the sanitize pass's tests fail||sanitize||1|failing|passed|2
the default pass's tests fail||default||1|passed|failing|2
the default build fails|default|||1|passed|The default pass failed at building: it ran no test.;|1
the default results are not written|||default|1|passed|The default pass: ctest ended with 8, and its results cannot be listed (said above).;|1
CASES

# Its arguments: --help, and anything else, before anything is built.
for argument in --help --quick; do
  rm -f "$work/built"
  status=0
  PATH="$work/bin:$PATH" "$tree/scripts/test.sh" "$argument" >"$work/log" 2>&1 || status=$?
  if [ ! -e "$work/built" ] &&
     { { [ "$argument" = --help ] && [ $status -eq 0 ] && head -n 1 "$work/log" | grep -q '^Builds periodpatch'; } ||
       { [ "$argument" != --help ] && [ $status -eq 2 ] && grep -q '^usage: scripts/test.sh' "$work/log"; }; }; then
    echo "ok: test.sh $argument: $status, and nothing built"
  else
    cat "$work/log"
    echo "FAILED: test.sh $argument: status $status, or something was built"
    failed=1
  fi
done
exit $failed
