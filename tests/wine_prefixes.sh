#!/bin/sh
# Makes the Wine prefixes the Windows tests run in, and removes them:
#   wine_prefixes.sh up DIR LOADER TOOL [SAID]
#                          DIR/prefix for the user running the tests; as
#                          root, also a prefix for the user nobody; SAID is
#                          a file whose line it prints first (which program
#                          the tests run, and why)
#   wine_prefixes.sh down DIR LOADER
# LOADER is the Wine loader that runs the Windows programs: the 32-bit one,
# or the 64-bit one where 32-bit Wine cannot start. It is started directly,
# with WINELOADER naming it, never through /usr/bin/wine, which starts the
# 32-bit loader whenever wine32 is installed. "up" fails unless LOADER runs
# TOOL in DIR/prefix, and every failure prints the command that failed and
# what it said.
# root ignores a read-only file, and so does Wine run as root: the tests
# that need a read-only file to be refused then run the tool as nobody, in
# a prefix of its own. nobody cannot reach DIR, in the build folder, so its
# prefix and home lie in a new folder made by mktemp, owned by nobody; DIR/nobody
# names that folder. Anyone else meets the read-only file as a player does,
# in the one prefix. Each prefix keeps its server running between "up" and
# "down", so that a test does not pay Wine's start-up.
set -eu
usage="usage: $0 up DIR LOADER TOOL [SAID] | down DIR LOADER (DIR a full path)"
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
action=$1
dir=$2
loader=$3
# DIR is removed whole: never a path made of nothing, nor /.
case $dir in
  /*[!/]*) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[ -n "$loader" ] || { echo "$usage" >&2; exit 2; }
nobody=65534
[ "$(id -u)" -eq 0 ] && as_root=yes || as_root=
# The server of the loader's own Wine, beside it.
wineserver=$(dirname "$loader")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export WINEDEBUG=-all WINELOADER="$loader"

# The folder of nobody's prefix, as "up" made it, or "" when there is none.
nobody_folder() {
  [ -n "$as_root" ] && [ -f "$dir/nobody" ] || return 0
  folder=$(cat "$dir/nobody")
  case $folder in
    */periodpatch-wine-??????) [ -d "$folder" ] && echo "$folder" ;;
  esac
}

as_nobody() {
  setpriv --reuid=$nobody --regid=$nobody --clear-groups \
    env HOME="$nobody_dir/home" WINEPREFIX="$nobody_dir/prefix" "$@"
}

# Stops the servers and removes the prefixes.
remove() {
  [ ! -d "$dir/prefix" ] || WINEPREFIX="$dir/prefix" "$wineserver" -k 2>/dev/null || true
  nobody_dir=$(nobody_folder)
  if [ -n "$nobody_dir" ]; then
    as_nobody "$wineserver" -k 2>/dev/null || true
    rm -rf "$nobody_dir"
  fi
  rm -rf "$dir"
}

# Runs one step of the set-up, its output kept in a log (a server it starts
# may hold its output open for good). When the step fails, prints the
# command, its status and its output, and ends.
step() {
  status=0
  "$@" </dev/null >"$dir/step.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "Wine set-up failed with status $status: $*"
    cat "$dir/step.log"
    exit 1
  fi
}

# Makes a prefix and starts its persistent server and Wine's own services,
# detached from any test's output, rather than by the first test's tool.
# The command to run Wine with is given as arguments.
prepare() {
  step "$@" "$loader" wineboot --init
  step "$@" "$wineserver" -w
  step "$@" "$wineserver" -p
  step "$@" "$loader" wineboot
}

case $action in
up)
  [ $# -ge 4 ] || { echo "$usage" >&2; exit 2; }
  [ $# -lt 5 ] || cat "$5"
  remove
  mkdir -p "$dir/prefix"
  prepare env WINEPREFIX="$dir/prefix"
  # The program, in a folder without HOCKEY.EXE, says so and waits for Enter.
  missing=$("$(dirname "$0")/expected_line.sh" kCannotOpenForReading)
  mkdir "$dir/empty"
  status=0
  said=$(cd "$dir/empty" && echo | WINEPREFIX="$dir/prefix" "$loader" "$4" 2>&1) || status=$?
  case $said in
    *"$missing"*) ;;
    *) echo "Wine ($loader) cannot run $4 (status $status):"
       echo "$said"
       exit 1 ;;
  esac
  if [ -n "$as_root" ]; then
    nobody_dir=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-wine-XXXXXX")
    echo "$nobody_dir" >"$dir/nobody"
    mkdir "$nobody_dir/prefix" "$nobody_dir/home"
    chown -R $nobody:$nobody "$nobody_dir"
    prepare as_nobody
  fi
  echo "Wine prefixes ready in $dir${nobody_dir:+ and, for nobody, in $nobody_dir}"
  ;;
down)
  remove
  echo "Wine prefixes removed"
  ;;
*)
  echo "$usage" >&2
  exit 2
  ;;
esac
