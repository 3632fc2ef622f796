#!/bin/sh
# Where the Linux release archive's file dates come from, never the clock:
#  - a source tree without git: FALLBACK_DATE, the fixed date that
#    CMakeLists.txt sets;
#  - SOURCE_DATE_EPOCH set by the builder: that date, even in a git checkout;
#  - SOURCE_DATE_EPOCH that is not a whole number of seconds: no release,
#    and a message that says why.
# (A git checkout without SOURCE_DATE_EPOCH, dated by its last commit, is
# checked with the reproducible release.)
#   check_source_date.sh SOURCE_DIR FALLBACK_DATE
set -eu
source=$1
fallback=$(date -u -d "@$2" '+%Y-%m-%d %H:%M:%S')
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-date-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

# Makes the Linux release, the environment given as arguments; fails unless
# the output says where the date came from, as $1 gives, and every file in
# the archive has the date $2 (UTC).
release_dated() {
  from=$1
  date=$2
  shift 2
  env "$@" cmake --workflow --preset release-linux >"$work/log" 2>&1 ||
    { cat "$work/log"; echo "the release failed"; exit 1; }
  grep -F "Release archive dated $date UTC, from $from" "$work/log" ||
    { cat "$work/log"; echo "the release does not say it is dated $date, from $from"; exit 1; }
  dates=$(TZ=UTC tar -tvzf build/release-linux/periodpatch-*.tar.gz --full-time |
          awk '{ print $4 " " $5 }' | sort -u)
  [ "$dates" = "$date" ] ||
    { echo "the archive's files are dated $dates, not $date"; exit 1; }
}

"$here/copy_source.sh" "$source" "$work/without-git"
cd "$work/without-git"
release_dated "the fixed date for a source tree without git" "$fallback"

"$here/copy_source.sh" "$source" "$work/checkout" 1500000000
cd "$work/checkout"
release_dated "SOURCE_DATE_EPOCH" "2009-02-13 23:31:30" SOURCE_DATE_EPOCH=1234567890

for bad in 1.5 yesterday -1; do
  rm -rf build/release-linux
  if SOURCE_DATE_EPOCH=$bad cmake --workflow --preset release-linux >"$work/log" 2>&1; then
    cat "$work/log"
    echo "SOURCE_DATE_EPOCH=$bad made a release"
    exit 1
  fi
  grep -q "not a whole number of seconds" "$work/log" ||
    { cat "$work/log"; echo "SOURCE_DATE_EPOCH=$bad stopped the release without saying why"; exit 1; }
  if ls build/release-linux/periodpatch-*.tar.gz >/dev/null 2>&1; then
    echo "SOURCE_DATE_EPOCH=$bad left an archive"
    exit 1
  fi
done
echo "dated from the fixed date, from SOURCE_DATE_EPOCH, and refused a bad one"
