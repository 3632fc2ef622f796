#!/bin/sh
# Installs the Linux tool as `cmake --install` puts it in place (players
# get the release archives instead), under a fresh prefix, and runs it once
# in a folder with a generated HOCKEY.EXE.
#   check_install.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
offset=$((0x112E9E))  # where the period length lies in HOCKEY.EXE
changed=$("$(dirname "$0")/expected_line.sh" kChanged)

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
tool="$work/prefix/bin/periodpatch"
[ -x "$tool" ] || { echo "no executable at prefix/bin/periodpatch"; exit 1; }

mkdir "$work/game"
head -c 1200000 /dev/zero >"$work/game/HOCKEY.EXE"
output=$(cd "$work/game" && printf '7\n\n' | "$tool")
echo "$output"
echo "$output" | grep -qxF "$changed" ||
  { echo "the installed tool did not change HOCKEY.EXE"; exit 1; }
field=$(od -An -tx1 -j "$offset" -N 2 "$work/game/HOCKEY.EXE" | tr -d ' ')
[ "$field" = a401 ] || { echo "period field holds $field, expected a401"; exit 1; }
echo "installed at prefix/bin/periodpatch; patched the field to a4 01"
