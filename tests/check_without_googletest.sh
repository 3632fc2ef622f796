#!/bin/sh
# On a copy of the project that cannot find GoogleTest: the README's run
# command (scripts/demo.sh), started from another folder, still builds and
# runs the tool, and the tests
# fail, saying that GoogleTest is missing. The demo leaves no scratch
# folder behind, whether it ends by itself or its terminal is closed while
# it waits for the answer.
#   check_without_googletest.sh SOURCE_DIR
# It uses cmake and ctest from PATH, as the demo does.
set -eu
source=$1
question=$("$(dirname "$0")/expected_line.sh" kQuestion)

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-nogtest-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/copy_source.sh" "$source" "$work"
cd "$work"

# As if GoogleTest were not installed; the demo's own configure keeps this.
cmake --preset default -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >configure.log 2>&1 ||
  { cat configure.log; echo "configure failed without GoogleTest"; exit 1; }

# Started from another folder than the project's, as anyone may start it.
demo=$(cd / && printf '7\n\n' | TMPDIR="$work" "$work/scripts/demo.sh" 2>&1) ||
  { echo "$demo"; echo "scripts/demo.sh failed without GoogleTest, started from /"; exit 1; }
echo "$demo"
echo "$demo" | grep -q 'Period field after:  a4 01 (420 seconds)' ||
  { echo "the demo did not patch its target"; exit 1; }
left=$(find "$work" -maxdepth 1 -name 'periodpatch-demo-*')
[ -z "$left" ] || { echo "the demo left $left behind"; exit 1; }

# Hung up while the question waits, as when its terminal is closed.
mkfifo "$work/answer"
TMPDIR="$work" setsid scripts/demo.sh <"$work/answer" >"$work/hung-up.log" 2>&1 &
demo_pid=$!
exec 3>"$work/answer"  # the answer never comes
tries=0
until grep -qF "$question" "$work/hung-up.log"; do
  tries=$((tries + 1))
  [ $tries -lt 600 ] || { cat "$work/hung-up.log"; echo "the demo never asked"; exit 1; }
  sleep 0.1
done
kill -HUP "-$demo_pid"
wait "$demo_pid" || true
exec 3>&-
left=$(find "$work" -maxdepth 1 -name 'periodpatch-demo-*')
[ -z "$left" ] || { echo "the demo, hung up, left $left behind"; exit 1; }

if ctest --test-dir build/default --output-on-failure >ctest.log 2>&1; then
  cat ctest.log
  echo "the tests passed without GoogleTest"
  exit 1
fi
grep -q 'GoogleTest is not installed' ctest.log ||
  { cat ctest.log; echo "the failing tests do not say GoogleTest is missing"; exit 1; }
echo "without GoogleTest: the demo ran, cleaned up after itself, and the tests failed, saying why"
