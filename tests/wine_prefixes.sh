#!/bin/sh
# Makes the Wine prefixes the Windows tests run in, and removes them:
#   wine_prefixes.sh up DIR    DIR/root for root, DIR/nobody for the user nobody
#   wine_prefixes.sh down DIR
# Each prefix keeps its server running between "up" and "down", so that a
# test does not pay Wine's start-up.
set -eu
action=$1
dir=$2
nobody=65534

as_nobody() {
  setpriv --reuid=$nobody --regid=$nobody --clear-groups \
    env HOME="$dir/nobody-home" WINEPREFIX="$dir/nobody" WINEDEBUG=-all "$@"
}

stop_servers() {
  [ -d "$dir/root" ] && WINEPREFIX="$dir/root" wineserver -k 2>/dev/null || true
  [ -d "$dir/nobody" ] && as_nobody wineserver -k 2>/dev/null || true
}

case $action in
up)
  stop_servers
  rm -rf "$dir"
  mkdir -p "$dir/root" "$dir/nobody" "$dir/nobody-home"
  chmod 755 "$dir"
  chown $nobody:$nobody "$dir/nobody" "$dir/nobody-home"
  export WINEDEBUG=-all
  WINEPREFIX="$dir/root" wineboot --init >/dev/null 2>&1
  WINEPREFIX="$dir/root" wineserver -w
  as_nobody wineboot --init >/dev/null 2>&1
  as_nobody wineserver -w
  # Persistent servers, and Wine's own services started now, detached from
  # any test's output, rather than by the first test's tool.
  WINEPREFIX="$dir/root" wineserver -p </dev/null >/dev/null 2>&1
  as_nobody wineserver -p </dev/null >/dev/null 2>&1
  WINEPREFIX="$dir/root" wineboot </dev/null >/dev/null 2>&1
  as_nobody wineboot </dev/null >/dev/null 2>&1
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
