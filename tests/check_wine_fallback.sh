#!/bin/sh
# Where 32-bit Wine cannot start, as on a kernel that runs no 32-bit
# programs, the tests must run the 64-bit Windows program under 64-bit
# Wine instead. Shown on any machine: the 32-bit Wine loader is set, for a
# scratch build of SOURCE_DIR, to a stand-in that fails as such a kernel
# makes it fail (status 126, "Exec format error"); nothing on the system is
# changed. Configure must then choose the 64-bit program, as its
# windows-tests.facts say (not the sentence beside them, which this
# rewords), and a Windows dialogue test must pass on it.
#   check_wine_fallback.sh SOURCE_DIR
# It uses cmake, ctest and python3 from PATH.
set -eu
source=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-fallback-XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/wine32" <<'EOF'
#!/bin/sh
echo "$0: cannot execute binary file: Exec format error" >&2
exit 126
EOF
chmod +x "$work/wine32"

cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DPERIODPATCH_WINE32="$work/wine32" -DPERIODPATCH_PACKAGING_TESTS=OFF \
  -DPERIODPATCH_STATIC_ANALYSIS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "configure failed"; exit 1; }
echo "configure said: $(cat "$work/build/windows-tests.txt")"
# That sentence is for people: reworded, it changes nothing here.
echo "The Windows tests: reworded" >"$work/build/windows-tests.txt"
. "$source/scripts/facts.sh"
facts=$work/build/windows-tests.facts
{ [ "$(fact "$facts" Windows-Tests)" = run ] && [ "$(fact "$facts" Windows-Program)" = 64-bit ] &&
  [ "$(fact "$facts" Wine32)" = exec-format-error ]; } ||
  { cat "$facts"; echo "configure did not choose the 64-bit program, for a 32-bit Wine that cannot start"; exit 1; }

cmake --build "$work/build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "the build failed"; exit 1; }
test=windows.Run.TypicalAnswerIsStoredBeforeTheFinalEnter
ctest --test-dir "$work/build" --output-on-failure --output-junit "$work/results.xml" \
  -R "^windows\.(wine_up|wine_down|Run\.TypicalAnswerIsStoredBeforeTheFinalEnter)$" \
  >"$work/ctest.log" 2>&1 ||
  { cat "$work/ctest.log"; echo "the Windows dialogue test failed on the 64-bit program"; exit 1; }
passed=$(python3 "$source/tests/ctest_results.py" passed "$work/results.xml")
printf '%s\n' "$passed" | grep -qxF "$test" ||
  { cat "$work/ctest.log"; echo "$test did not run and pass"; exit 1; }
# The program it ran: the one after --tool on its command line, as ctest
# lists it.
program=$work/build/windows-x64/periodpatch.exe
ctest --test-dir "$work/build" --show-only=json-v1 -R "^$test\$" >"$work/tests.json"
python3 - "$work/tests.json" "$test" "$program" <<'EOF' || { echo "$test did not run $program"; exit 1; }
import json
import sys
_, listed, name, program = sys.argv
commands = [test["command"] for test in json.load(open(listed))["tests"] if test["name"] == name]
sys.exit(0 if any(["--tool", program] == command[i:i + 2]
                  for command in commands for i in range(len(command))) else 1)
EOF
# The PE header, where the DOS header's last field points, names the
# machine: 0x8664 is x86-64.
pe=$(od -An -tu4 -j 60 -N 4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j $((pe + 4)) -N 2 "$program" | tr -d ' ')
[ "$machine" = 8664 ] || { echo "$program is not an x86-64 program (machine $machine)"; exit 1; }
echo "with 32-bit Wine unable to start, $test passed on the 64-bit program"
