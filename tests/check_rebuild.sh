#!/bin/sh
# The round trip of a release, as it is published and as a stranger checks
# it: scripts/release.sh makes both releases in a fresh Debian root, from
# this machine's apt sources, and writes each archive with its .sha256 and
# its record of that root; then scripts/rebuild.sh, given each record,
# makes a second fresh root and must get the same bytes.
#  - A record of a published zip whose read-me was changed: "different
#    bytes", naming that file.
#  - A record altered to versions that no mirror has: refused before
#    building, naming each and the option that builds with the versions
#    the mirror has, leaving no root behind; with that option, and a
#    TMPDIR whose name holds shell characters, "same bytes", naming each
#    altered package with both versions, and nothing run from the name.
# One package cache serves every root.
#   check_rebuild.sh SOURCE_DIR COMMIT_DATE
# Skipped (status 77), saying why, where mmdebstrap is missing, the user
# may not make a root, or the mirror cannot be reached; with
# PERIODPATCH_REQUIRE_ROUND_TRIP set, as CI sets it, those fail instead.
set -eu
source=$1
date=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  if [ -n "${PERIODPATCH_REQUIRE_ROUND_TRIP:-}" ]; then
    echo "the rebuild round trip cannot run: $*"
    exit 1
  fi
  echo "the rebuild round trip is skipped: $*"
  exit 77
}
. "$source/scripts/clean-root.sh"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (apt-get install mmdebstrap)"
why=$(why_no_unshare)
[ -z "$why" ] || [ "$(id -u)" -eq 0 ] || skip "$(id -un) cannot make a clean root here: $why"

make_work_folder round-trip
copy=$work/periodpatch
"$here/copy_source.sh" "$source" "$copy" "$date"
mkdir "$work/cache" "$work/tmp"

# Each rebuild of a record: its output in $work/rebuild.log, its status in
# $status.
rebuild() {
  status=0
  TMPDIR=${tmp:-$work/tmp} "$copy/scripts/rebuild.sh" --cache "$work/cache" "$@" \
    >"$work/rebuild.log" 2>&1 || status=$?
  cat "$work/rebuild.log"
}
said() { grep -qxF -- "$1" "$work/rebuild.log"; }

# The first root: both releases, as they are published.
start=$(date +%s)
if ! TMPDIR="$work/tmp" "$copy/scripts/release.sh" --out "$work/releases" \
      --cache "$work/cache" >"$work/release.log" 2>&1; then
  if grep -Eq 'Temporary failure resolving|Could not resolve|Failed to fetch|Network is unreachable|Could not connect' "$work/release.log"; then
    skip "the mirror cannot be reached: $(grep -Em1 'resolv|fetch|unreachable|connect' "$work/release.log")"
  fi
  cat "$work/release.log"
  echo "scripts/release.sh made no releases"
  exit 1
fi
cat "$work/release.log"
echo "first root: both releases published in $(($(date +%s) - start)) s"
commit=$(git -C "$copy" rev-parse HEAD)
cd "$work/releases"
for record in *.buildinfo; do
  archive=${record%.buildinfo}
  echo "== $record"
  cat "$record"
  sha256sum -c "$archive.sha256"
  grep -qx "Source-Commit: $commit" "$record" &&
    grep -qx "SHA256: $(sha256sum <"$archive" | cut -d' ' -f1)" "$record" &&
    grep -qx "Archive: $archive" "$record" ||
    { echo "$record does not name its commit, archive and SHA-256"; exit 1; }
  # The root whole: what the build needs, and what every Debian root holds.
  for package in $(sed -e 's/#.*//' "$copy/packaging/debian-build-packages.txt") dpkg base-files apt; do
    grep -q "^ $package " "$record" || { echo "$record does not list $package"; exit 1; }
  done
done

# The second roots, from the records alone.
for record in "$work"/releases/*.buildinfo; do
  start=$(date +%s)
  rebuild "$record"
  [ $status -eq 0 ] && grep -q ': same bytes, SHA-256 ' "$work/rebuild.log" ||
    { echo "rebuild.sh did not say \"same bytes\" for $record (status $status)"; exit 1; }
  echo "rebuilt in a second root in $(($(date +%s) - start)) s"
done

# A published zip whose read-me differs from the one its commit makes, with
# a record that names that zip: different bytes, and the file named.
zip=$(ls "$work"/releases/*.zip)
name=$(basename "$zip")
mkdir "$work/published" "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
readme=$(cd "$work/unpacked" && ls ./*/ReadMe.txt)
echo "A line that the source does not hold." >>"$work/unpacked/$readme"
(cd "$work/unpacked" && cmake -E tar cf "$work/published/$name" --format=zip ./*)
sed "s/^SHA256: .*/SHA256: $(sha256sum <"$work/published/$name" | cut -d' ' -f1)/" \
  "$zip.buildinfo" >"$work/published/$name.buildinfo"
rebuild "$work/published/$name.buildinfo"
[ $status -eq 1 ] && grep -q "^$name: different bytes" "$work/rebuild.log" &&
  said "  rebuilt  SHA-256 $(sha256sum <"$zip" | cut -d' ' -f1)" &&
  said "  ${readme#./}" ||
  { echo "rebuild.sh did not tell the published zip's changed read-me"; exit 1; }

# Versions that no mirror has: refused before anything is built, naming
# each, and the option; nothing left behind.
linux=$(ls "$work"/releases/*linux*.buildinfo)
cmake_version=$(sed -n 's/^ cmake //p' "$linux")
sed 's/^ cmake .*$/ cmake 0.0-in-no-mirror/' "$linux" >"$work/altered.buildinfo"
grep -q '^ cmake 0.0-in-no-mirror$' "$work/altered.buildinfo"
rebuild "$work/altered.buildinfo"
[ $status -eq 2 ] || { echo "rebuild.sh did not refuse a version that no mirror has"; exit 1; }
said "  cmake 0.0-in-no-mirror" ||
  { echo "rebuild.sh did not name the package and version it cannot have"; exit 1; }
said "  scripts/rebuild.sh --available-versions $work/altered.buildinfo" ||
  { echo "rebuild.sh did not say that --available-versions exists"; exit 1; }
! grep -q 'Configuring done\|Build files have been written' "$work/rebuild.log" ||
  { echo "rebuild.sh built before it refused"; exit 1; }
[ -z "$(ls -A "$work/tmp")" ] ||
  { ls -la "$work/tmp"; echo "rebuild.sh left its root behind"; exit 1; }
echo "versions no mirror has: refused before building, no root left behind"

# The same record with the versions the mirror has, in a TMPDIR whose name
# would run commands if a shell ever read it unquoted.
tmp="$work/tmp/a;touch $work/ran;\$(touch $work/ran-too)'"
mkdir -p "$tmp"
rebuild --available-versions "$work/altered.buildinfo"
tmp=
[ ! -e "$work/ran" ] && [ ! -e "$work/ran-too" ] ||
  { echo "a TMPDIR's name was run as a command"; exit 1; }
[ $status -eq 3 ] && grep -q ': same bytes, SHA-256 .*other versions' "$work/rebuild.log" &&
  said "  cmake: recorded 0.0-in-no-mirror, built with $cmake_version" ||
  { echo "rebuild.sh with --available-versions did not say \"same bytes\", naming cmake (status $status)"; exit 1; }
echo "with the versions the mirror has: the same bytes, the altered package named"
