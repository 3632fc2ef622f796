#!/bin/sh
# Makes the players' zip from the Windows build, as the release does, and
# unpacks it into a fresh folder, as a player does.
#   package_release.sh CPACK CMAKE WINDOWS_BUILD_DIR OUT_DIR
# leaves OUT_DIR/periodpatch-VERSION-win64.zip and OUT_DIR/unpacked/.
set -eu
cpack=$1
cmake=$2
build=$3
out=$4

rm -rf "$out"
mkdir -p "$out/unpacked"
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
set -- "$out"/periodpatch-*-win64.zip
[ -f "$1" ] || { echo "no periodpatch-*-win64.zip in $out"; ls "$out"; exit 1; }
(cd "$out/unpacked" && "$cmake" -E tar xf "$1")
echo "packed $1, unpacked into $out/unpacked:"
(cd "$out/unpacked" && find . -type f | sort)
