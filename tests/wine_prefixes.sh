#!/bin/sh
# Makes the Wine prefixes the Windows tests run in, and removes them:
#   wine_prefixes.sh up DIR    DIR/prefix for the user running the tests;
#                              as root, also DIR/nobody for the user nobody
#   wine_prefixes.sh down DIR
# root ignores a read-only file, and so does Wine run as root: the tests
# that need a read-only file to be refused then run the tool as nobody, in
# a prefix of its own. Anyone else meets the read-only file as a player
# does, in the one prefix. Each prefix keeps its server running between
# "up" and "down", so that a test does not pay Wine's start-up.
set -eu
action=$1
dir=$2
nobody=65534
[ "$(id -u)" -eq 0 ] && as_root=yes || as_root=

as_nobody() {
  setpriv --reuid=$nobody --regid=$nobody --clear-groups \
    env HOME="$dir/nobody-home" WINEPREFIX="$dir/nobody" WINEDEBUG=-all "$@"
}

stop_servers() {
  [ -d "$dir/prefix" ] && WINEPREFIX="$dir/prefix" wineserver -k 2>/dev/null || true
  [ -n "$as_root" ] && [ -d "$dir/nobody" ] && as_nobody wineserver -k 2>/dev/null || true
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
  stop_servers
  rm -rf "$dir"
  mkdir -p "$dir/prefix"
  export WINEDEBUG=-all
  prepare env WINEPREFIX="$dir/prefix"
  if [ -n "$as_root" ]; then
    mkdir -p "$dir/nobody" "$dir/nobody-home"
    chmod 755 "$dir"
    chown $nobody:$nobody "$dir/nobody" "$dir/nobody-home"
    prepare as_nobody
  fi
  echo "Wine prefixes ready in $dir"
  ;;
down)
  stop_servers
  rm -rf "$dir"
  echo "Wine prefixes removed from $dir"
  ;;
*)
  echo "usage: $0 up|down DIR" >&2
  exit 2
  ;;
esac
