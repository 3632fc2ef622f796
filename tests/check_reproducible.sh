#!/bin/sh
# Makes a release twice, as two strangers would from the same commit: a
# git checkout of the source, committed at COMMIT_DATE; and a clone of it
# in another folder, whose files have other dates, built with another
# umask and time zone, with compiler and linker flags in its environment
# (CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS, RCFLAGS), and with MinGW-w64's
# posix variant where update-alternatives would find it (a folder of links
# to it first on PATH), where that variant is installed. Each runs
# `cmake --workflow --preset PRESET`.
#  - As root: the first is built as root, as the published releases are;
#    the second by the user nobody under `unshare --map-root-user`, the
#    way an ordinary user makes the bytes that root makes (RELEASING.md).
#    Where user namespaces are turned off, the second is built as root
#    too, and the run says so.
#  - As anyone else: both are built under `unshare --map-root-user`. Where
#    user namespaces are turned off, both are built as the user, and the
#    run says so: the archives then record that user as their files'
#    owner, so they are compared with each other only.
# The two archives must be the same bytes, and each must pass
# `sha256sum -c` with its .sha256; their facts (ARCHIVE.facts) must be the
# same too. The first one is then copied to OUT_DIR, with its .sha256 and
# facts, and unpacked into OUT_DIR/unpacked, as a player unpacks it.
# ARCHIVE is the archive's path in the source folder, as the preset writes it.
#   check_reproducible.sh PRESET ARCHIVE SOURCE_DIR OUT_DIR COMMIT_DATE
set -eu
# OUT_DIR is emptied: none may be a path made of nothing.
usage="usage: check_reproducible.sh PRESET ARCHIVE SOURCE_DIR OUT_DIR COMMIT_DATE, none empty"
[ $# -eq 5 ] || { echo "$usage" >&2; exit 2; }
for argument; do
  [ -n "$argument" ] || { echo "$usage" >&2; exit 2; }
done
preset=$1
archive=$2
source=$3
out=$4
date=$5
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-reproducible-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The archive's date must come from the commit, not from the builder.
unset SOURCE_DATE_EPOCH

first=$work/first/periodpatch
second=$work/second/somewhere/else/periodpatch
"$here/copy_source.sh" "$source" "$first" "$date"
git clone -q "$first" "$second"
find "$second" -exec touch -h -d '2001-02-03 04:05:06' {} +
mkdir "$work/home"
# Each side's builder runs the command it is given.
nobody=65534
as_nobody() { setpriv --reuid=$nobody --regid=$nobody --clear-groups "$@"; }
if [ "$(id -u)" -eq 0 ] && as_nobody unshare --map-root-user true 2>/dev/null; then
  chmod 755 "$work"
  chown -R $nobody:$nobody "$work/second" "$work/home"
  first_builder() { "$@"; }
  second_builder() { as_nobody env HOME="$work/home" unshare --map-root-user "$@"; }
elif [ "$(id -u)" -eq 0 ]; then
  echo "user namespaces are turned off here (unshare --map-root-user fails):"
  echo "the second release is built as root too, not as nobody"
  first_builder() { "$@"; }
  second_builder() { env HOME="$work/home" "$@"; }
elif unshare --map-root-user true 2>/dev/null; then
  first_builder() { unshare --map-root-user "$@"; }
  second_builder() { env HOME="$work/home" unshare --map-root-user "$@"; }
else
  echo "user namespaces are turned off here (unshare --map-root-user fails):"
  echo "both releases are built as $(id -un), not as root, and compared with each other only"
  first_builder() { "$@"; }
  second_builder() { env HOME="$work/home" "$@"; }
fi

# Builds the release in the folder $1, running cmake through the builder
# $2, then checks its archive against its .sha256; prints the archive's
# path.
release() {
  folder=$1
  shift
  (cd "$folder" && "$@" cmake --workflow --preset "$preset") >"$folder.log" 2>&1 ||
    { cat "$folder.log" >&2; echo "the release failed in $folder" >&2; exit 1; }
  [ -f "$folder/$archive" ] || { echo "no $archive in $folder" >&2; exit 1; }
  (cd "$(dirname "$folder/$archive")" &&
   sha256sum -c "$(basename "$archive").sha256") >&2 ||
    { echo "$folder/$archive does not match its .sha256" >&2; exit 1; }
  echo "$folder/$archive"
}

mkdir "$work/posix"
for program in gcc g++; do
  if [ -x "/usr/bin/i686-w64-mingw32-$program-posix" ]; then
    ln -s "/usr/bin/i686-w64-mingw32-$program-posix" "$work/posix/i686-w64-mingw32-$program"
  fi
done

one=$(release "$first" first_builder)
two=$(umask 077 && export TZ=XYZ-13 PATH="$work/posix:$PATH" \
        CFLAGS=-O1 CXXFLAGS="-O1 -g -fno-inline" CPPFLAGS=-DFROM_THE_ENVIRONMENT \
        LDFLAGS=-Wl,--build-id=md5 RCFLAGS=-DFROM_THE_ENVIRONMENT &&
      release "$second" second_builder)
if ! cmp "$one" "$two"; then
  mkdir "$work/one" "$work/two"
  (cd "$work/one" && cmake -E tar xf "$one")
  (cd "$work/two" && cmake -E tar xf "$two")
  diff -r "$work/one" "$work/two" || true
  echo "two builds of the same commit gave different archives"
  exit 1
fi
echo "two builds in two folders gave the same bytes: $(sha256sum <"$one")"
cmp "$one.facts" "$two.facts" ||
  { echo "two builds of the same commit wrote different facts"; exit 1; }
[ ! -e "$one.buildinfo" ] ||
  { echo "the in-tree release wrote a build record, which only scripts/release.sh writes"; exit 1; }

rm -rf "$out"
mkdir -p "$out/unpacked"
cp "$one" "$one.sha256" "$one.facts" "$out/"
(cd "$out/unpacked" && cmake -E tar xf "$one")
echo "unpacked $(basename "$one") into $out/unpacked:"
(cd "$out/unpacked" && find . -type f | sort)
