#!/bin/sh
# A release is never made without its THIRD-PARTY-NOTICES.txt. On a copy of
# the source, never on this machine's own files:
#  - each PRESET:VARIABLE given: with the setting VARIABLE naming a missing
#    license text, the release workflow of PRESET stops, naming that file,
#    and makes no archive;
#  - with --foreign-library: the Linux program, linked with a copy of the
#    GNU C Library by the commands that the Linux notices give for that,
#    as the release's facts name them, builds where they say; the notices,
#    which cannot name that copy, stop the rest of the build and are not
#    written.
#   check_notices.sh SOURCE_DIR [--foreign-library] [PRESET:VARIABLE...]
set -eu
source=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  cat "$work/log"
  echo "$1"
  exit 1
}
# shellcheck source=scripts/facts.sh
. "$here/../scripts/facts.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-notices-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/copy_source.sh" "$source" "$work/source"
cd "$work/source"
: >"$work/log"

# True when the log says $1; CMake wraps its messages' lines.
said() {
  tr -s '\n ' '  ' <"$work/log" | grep -qF "$1"
}

for argument in "$@"; do
  if [ "$argument" = --foreign-library ]; then
    glibc=$work/glibc
    mkdir "$glibc"
    for file in libc.a crt1.o crti.o crtn.o; do
      cp "$(g++ -print-file-name=$file)" "$glibc/"
    done
    # The notices' commands, as the facts of a release built first name
    # them, and as a user copies them, with that folder named.
    { cmake --preset release-linux && cmake --build --preset release-linux --target notices; } \
      >"$work/log" 2>&1 || fail "the Linux release did not build"
    facts=$(ls build/release-linux/*.facts)
    for key in Relink-Configure Relink-Build; do
      fact "$facts" $key | sed "s|/path/to/glibc/lib|$glibc|g"
    done >"$work/relink"
    program=$(fact "$facts" Relink-Program)
    { [ "$(grep -c '^cmake ' "$work/relink")" -eq 2 ] && [ -n "$program" ]; } ||
      fail "$facts does not give the two commands and the program's path"
    rm -rf build
    while IFS= read -r command; do
      sh -c "$command" >"$work/log" 2>&1 ||
        fail "the program does not link with another build of the GNU C Library: $command"
    done <"$work/relink"
    [ -x "$program" ] || fail "the commands made no $program"
    map=build/release-linux/periodpatch.map
    { grep -q "^LOAD $glibc/crt1.o" "$map" && grep -qF "$glibc/libc.a(" "$map"; } ||
      fail "the program was not linked with the copy in $glibc"
    if cmake --build --preset release-linux >"$work/log" 2>&1; then
      fail "notices were written for a library they do not know"
    fi
    { said "is linked with $glibc/" && said "no notice names it"; } ||
      fail "the build stopped without naming the library the notices do not know"
    [ ! -e build/release-linux/THIRD-PARTY-NOTICES.txt ] ||
      fail "THIRD-PARTY-NOTICES.txt was written all the same"
    echo "linked with a copy of the GNU C Library: the program built, the notices refused it"
    rm -rf build
    continue
  fi

  preset=${argument%%:*}
  variable=${argument#*:}
  missing=$work/missing/$variable
  # The build folder is kept from one setting to the next, which is set
  # alone: the program is built once.
  cmake --preset "$preset" -U 'PERIODPATCH_*_TEXT' -U 'PERIODPATCH_*_COPYRIGHT' \
    "-D$variable=$missing" >"$work/log" 2>&1 || fail "$preset did not configure"
  # The workflow configures the same build folder again, with the same
  # setting.
  if cmake --workflow --preset "$preset" >"$work/log" 2>&1; then
    fail "the $preset release was made without $missing"
  fi
  said "$missing was not found" ||
    fail "$preset stopped without naming the missing $missing"
  if find build -name 'periodpatch-*.zip' -o -name 'periodpatch-*.tar.gz' | grep -q .; then
    fail "an archive was made without $missing"
  fi
  echo "$preset: no release while $variable names a missing file"
done
