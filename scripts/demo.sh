#!/bin/sh
# Builds periodpatch and runs it, from whatever folder it is started in.
#   scripts/demo.sh                 on a generated demo HOCKEY.EXE in a scratch folder
#   scripts/demo.sh GAME_FOLDER     in the folder that holds the game's HOCKEY.EXE,
#                                   to patch a real game
# Given anything else, or a GAME_FOLDER that is no folder, it ends with 2,
# having built nothing; --help prints this.
set -eu
case $#:${1:-} in
  0:) ;;
  1:--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) { [ $# -eq 1 ] && [ -d "$1" ]; } ||
       { echo "usage: scripts/demo.sh [GAME_FOLDER] (--help tells more)" >&2; exit 2; } ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
offset=$((0x112E9E))  # where the period length lies in HOCKEY.EXE

# CMake reads the presets from the folder it runs in.
(cd "$root" && cmake --preset default >/dev/null &&
 cmake --build --preset default --target periodpatch >/dev/null)
tool="$root/build/default/periodpatch"

# The field's two bytes, and the seconds they make, low byte first.
field() {
  # shellcheck disable=SC2046 # the two numbers od prints become $1 and $2
  set -- $(od -An -tu1 -j "$offset" -N 2 "$1/HOCKEY.EXE")
  printf '%02x %02x (%d seconds)' "$1" "$2" $(($1 + 256 * $2))
}

if [ $# -gt 0 ]; then
  cd -- "$1"
  exec "$tool"
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-demo-XXXXXX")
# The scratch folder goes when the demo ends, however it ends.
trap 'rm -rf "$folder"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# A stand-in of the game's size: random bytes, and 300 seconds (5 minutes)
# in the period field.
head -c 1200000 /dev/urandom >"$folder/HOCKEY.EXE"
printf '\054\001' | dd of="$folder/HOCKEY.EXE" bs=1 seek="$offset" conv=notrunc 2>/dev/null
echo "Demo target: $folder/HOCKEY.EXE"
echo "Period field before: $(field "$folder")"
echo
(cd "$folder" && "$tool")
echo
echo "Period field after:  $(field "$folder")"
