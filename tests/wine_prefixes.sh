#!/bin/sh
# Makes the Wine prefixes the Windows tests run in, and removes them:
#   wine_prefixes.sh up DIR TOOL   DIR/prefix for the user running the
#                                  tests; as root, also a prefix for the
#                                  user nobody
#   wine_prefixes.sh down DIR
# "up" fails unless Wine runs TOOL, the 32-bit Windows program, in DIR/prefix.
# root ignores a read-only file, and so does Wine run as root: the tests
# that need a read-only file to be refused then run the tool as nobody, in
# a prefix of its own. nobody cannot reach DIR, in the build folder, so its
# prefix and home lie in a new folder made by mktemp, owned by nobody; DIR/nobody
# names that folder. Anyone else meets the read-only file as a player does,
# in the one prefix. Each prefix keeps its server running between "up" and
# "down", so that a test does not pay Wine's start-up.
set -eu
action=$1
dir=$2
nobody=65534
[ "$(id -u)" -eq 0 ] && as_root=yes || as_root=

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
    env HOME="$nobody_dir/home" WINEPREFIX="$nobody_dir/prefix" WINEDEBUG=-all "$@"
}

# Stops the servers and removes the prefixes.
remove() {
  [ -d "$dir/prefix" ] && WINEPREFIX="$dir/prefix" wineserver -k 2>/dev/null || true
  nobody_dir=$(nobody_folder)
  if [ -n "$nobody_dir" ]; then
    as_nobody wineserver -k 2>/dev/null || true
    rm -rf "$nobody_dir"
  fi
  rm -rf "$dir"
}

# Makes a prefix and starts its persistent server and Wine's own services,
# detached from any test's output, rather than by the first test's tool.
# The command to run Wine with is given as arguments.
prepare() {
  "$@" wineboot --init >/dev/null 2>&1
  "$@" wineserver -w
  "$@" wineserver -p </dev/null >/dev/null 2>&1
  "$@" wineboot </dev/null >/dev/null 2>&1
}

case $action in
up)
  remove
  mkdir -p "$dir/prefix"
  export WINEDEBUG=-all
  prepare env WINEPREFIX="$dir/prefix"
  # The program, in a folder without HOCKEY.EXE, says so and waits for Enter.
  mkdir "$dir/empty"
  said=$(cd "$dir/empty" && echo | WINEPREFIX="$dir/prefix" wine "$3" 2>&1) || true
  case $said in
    *"Could not open HOCKEY.EXE for reading"*) ;;
    *) echo "Wine cannot run the 32-bit $3 (is Debian's wine32:i386 installed?):"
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
  echo "usage: $0 up DIR TOOL | down DIR" >&2
  exit 2
  ;;
esac
