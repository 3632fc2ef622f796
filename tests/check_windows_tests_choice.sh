#!/bin/sh
# Whether the Windows tests run is kept as data, apart from the sentence
# that tells people: configuring writes windows-tests.facts beside
# windows-tests.txt, and .ci/run acts on the facts alone:
#  - a pass of .ci/run, with a stand-in cmake that writes both files and
#    stand-ins for the tests and the strace probe, runs the tests where
#    the facts say the Windows tests run, whatever the sentence says, and
#    refuses where they say otherwise, though the sentence reads as before;
#  - a build configured with the Windows tests off says so in its facts,
#    and lists no Wine setting (cmake -N -LH), since none would change it.
#   check_windows_tests_choice.sh SOURCE_DIR
# It uses cmake from PATH.
set -eu
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-choice-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# The scratch tree that .ci/run --pass runs in.
tree=$work/tree
mkdir -p "$tree/.ci" "$tree/scripts" "$tree/tests" "$work/bin"
cp "$source/.ci/run" "$tree/.ci/run"
cp "$source/scripts/facts.sh" "$tree/scripts/facts.sh"
printf '#!/bin/sh\ntouch "%s/tests-ran"\n' "$work" >"$tree/scripts/test.sh"
printf '#!/bin/sh\nexit 0\n' >"$tree/tests/strace_probe.sh"
cat >"$work/bin/cmake" <<'STANDIN'
#!/bin/sh
mkdir -p build/default
printf '%s\n' "$SENTENCE" >build/default/windows-tests.txt
printf '%b' "$FACTS" >build/default/windows-tests.facts
STANDIN
chmod +x "$tree/.ci/run" "$tree/scripts/test.sh" "$tree/tests/strace_probe.sh" "$work/bin/cmake"
while IFS='|' read -r name facts sentence wanted; do
  rm -f "$work/tests-ran"
  status=0
  FACTS=$facts SENTENCE=$sentence PATH="$work/bin:$PATH" "$tree/.ci/run" --pass \
    >"$work/log" 2>&1 || status=$?
  if [ -e "$work/tests-ran" ] && [ $status -eq 0 ]; then
    ran=ran
  elif [ ! -e "$work/tests-ran" ] && [ $status -eq 1 ] &&
       grep -qx "CI runs the Windows tests, and here they cannot run" "$work/log"; then
    ran=refused
  else
    ran="neither (status $status)"
  fi
  if [ "$ran" = "$wanted" ]; then
    echo "ok: $name: $ran"
  else
    cat "$work/log"
    echo "FAILED: $name: $ran, wanted: $wanted"
    failed=1
  fi
done <<CASES
run, in other words|Windows-Tests: run\nWindows-Program: 64-bit\n|The Windows tests will be run on the 64-bit program|ran
skipped, in the words of a run|Windows-Tests: skipped\n|Windows tests run nowhere: 32-bit Wine cannot start|refused
no facts|\c|Windows tests run the 32-bit program|refused
CASES

# A build with the Windows tests off.
cmake -S "$source" -B "$work/off" -DPERIODPATCH_WINDOWS_TESTS=OFF \
  -DPERIODPATCH_PACKAGING_TESTS=OFF -DPERIODPATCH_STATIC_ANALYSIS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "FAILED: configuring with the Windows tests off"; exit 1; }
settings=$(cmake -N -LH "$work/off")
if grep -qx "Windows-Tests: off" "$work/off/windows-tests.facts" &&
   ! printf '%s\n' "$settings" | grep -q WINE; then
  echo "ok: with the Windows tests off, the facts say so, and no Wine setting is listed"
else
  printf '%s\n' "$settings" | grep WINE || cat "$work/off/windows-tests.facts"
  echo "FAILED: with the Windows tests off, the facts or the settings list"
  failed=1
fi
exit $failed
