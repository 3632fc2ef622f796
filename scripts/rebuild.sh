#!/bin/sh
# Rebuilds a release in a clean Debian root and compares its bytes with
# those its build record names:
#   scripts/rebuild.sh [--cache DIR] [--available-versions] ARCHIVE.buildinfo [SOURCE...]
#
# It takes the source archive that the record names from beside the
# record, checked against the record's SHA-256 (or, in a git clone that
# has the record's commit, makes it from that commit); makes a throwaway
# root of the record's Debian suite, with every recorded package at its
# recorded version, from the SOURCEs given (apt lines or sources files),
# else from this machine's apt sources where it runs that suite, else
# from Debian's own mirrors; runs there the workflow that made the
# archive; and, where the published archive lies beside the record, names
# the files that differ. Where the sources lack a recorded version, it
# stops, naming each, unless --available-versions builds with the
# versions they have. --cache DIR keeps the fetched packages for the next
# rebuild. RELEASING.md tells when to rebuild, and how to rebuild later.
#
# Ends with 0 when the bytes are the same, built with the recorded
# versions; 3 when they are the same, built with other versions; 1 when
# they differ; 2 when the archive could not be rebuilt, whatever stopped
# it (a step that failed, saying which, or a signal).
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd) || exit 2
. "$repo/scripts/clean-root.sh"
guard_exits rebuild.sh 2

usage="usage: scripts/rebuild.sh [--cache DIR] [--available-versions] ARCHIVE.buildinfo [SOURCE...] (--help tells more)"
cache=
available=
while [ $# -gt 0 ]; do
  case $1 in
    --cache)
      [ $# -ge 2 ] || fail "--cache needs a folder"
      cache=$2
      shift 2 ;;
    --available-versions) available=yes; shift ;;
    --help) print_help "$0"; exit 0 ;;
    -*) fail "$usage" ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || fail "$usage"
record=$1
shift

read_record "$record"

# What this machine and this clone can do.
here=$(dpkg --print-architecture) ||
  fail "dpkg cannot say this machine's architecture: a rebuild needs Debian's dpkg"
[ "$here" = "$architecture" ] ||
  fail "$archive was built on $architecture, and this machine is $here: rebuild it on $architecture"
# The source: the published archive beside the record, or this clone's commit.
given_source=$(dirname "$record")/$source_name
if [ -f "$given_source" ]; then
  sum_of "$given_source"
  [ "$sum" = "$source_sha256" ] ||
    fail "$given_source is not the source archive that $archive was built from (its SHA-256 is not the record's)"
elif ! git -C "$repo" cat-file -e "$commit^{commit}" 2>/dev/null; then
  fail "$source_name is not beside the record, and this folder is no git clone with the commit $commit: put the published source archive beside the record"
fi
# The published archive, when it lies beside the record.
published=$(dirname "$record")/$archive
check_paths "${TMPDIR:-/tmp}" "$cache" "$published" "$given_source"
make_work_folder rebuild
choose_mode

save_sources "$@"

# Every recorded package, pinned at its recorded version for apt in the
# root, and the hook that checks, before anything is fetched, that the
# sources have each of them; with --available-versions, neither.
printf '%s' "$packages" >"$work/wanted"
while read -r package version; do
  printf 'Package: %s\nPin: version %s\nPin-Priority: 1001\n\n' "$package" "$version"
done <"$work/wanted" >"$work/pins"
cat >"$work/check-versions.sh" <<'EOF'
# Run by mmdebstrap before it fetches anything, with the root's wanted
# "package version" lines in $1: tells each that the root's apt sources
# lack, and fails if any; an apt that fails is told as itself.
export APT_CONFIG="$MMDEBSTRAP_APT_CONFIG"
apt-get -qq update || { echo "apt-get update failed in the root" >&2; exit 1; }
had=$(apt-cache madison $(cut -d' ' -f1 "$1")) ||
  { echo "apt-cache madison failed in the root: which versions the sources have is unknown" >&2; exit 1; }
had=$(printf '%s\n' "$had" | sed -n 's/^ *\([^ |]*\) *| *\([^ |]*\) *|.*/\1 \2/p')
missing=$(printf '%s\n' "$had" | grep -vxF -f - "$1") || [ $? -eq 1 ] || exit 1
[ -z "$missing" ] || { printf '%s\n' "$missing" | sed 's/^/not in the sources: /' >&2; exit 1; }
EOF
# What runs in the root: the workflow that made the archive; and, when the
# published archive lies beside the record, the files that differ, and
# those in both whose mode differs (which diff does not see), told by
# unpacking both with the root's own cmake.
built=/build/periodpatch/build/$workflow
start_build_script
cat >>"$work/build.sh" <<EOF
cmake --workflow --preset $workflow
cp $built/$archive /build/out/
if [ -f /build/published ]; then
  cd /build && mkdir rebuilt published-files
  (cd rebuilt && cmake -E tar xf $built/$archive)
  (cd published-files && cmake -E tar xf ../published)
  diff -rq published-files rebuilt >/build/out/differences || [ \$? -eq 1 ]
  find published-files -mindepth 1 -printf '%P\\n' >published-files.list
  while IFS= read -r file; do
    [ -e "rebuilt/\$file" ] || [ -L "rebuilt/\$file" ] || continue
    published=\$(stat -c %A "published-files/\$file")
    rebuilt=\$(stat -c %A "rebuilt/\$file")
    [ "\$published" = "\$rebuilt" ] || echo "\$file: \$published, then \$rebuilt"
  done <published-files.list >/build/out/modes
fi
EOF
if [ -f "$given_source" ]; then
  cp "$given_source" "$work/source.tar.gz" ||
    fail "cannot copy $given_source into $work"
else
  source_archive "$commit" "$release_version" "$work/source.tar.gz"
fi
mkdir "$work/out" || fail "cannot make $work/out"

set --
if [ -z "$available" ]; then
  # shellcheck disable=SC2016 # mmdebstrap's hooks expand $1, the root, themselves
  set -- "$@" \
    --setup-hook='mkdir -p "$1/etc/apt/preferences.d" "$1/tmp"' \
    --setup-hook="upload $(quote "$work/pins") /etc/apt/preferences.d/periodpatch-rebuild" \
    --setup-hook="upload $(quote "$work/wanted") /tmp/periodpatch-wanted" \
    --setup-hook="upload $(quote "$work/check-versions.sh") /tmp/periodpatch-check-versions.sh" \
    --setup-hook='sh "$1/tmp/periodpatch-check-versions.sh" "$1/tmp/periodpatch-wanted"'
fi
include=$(awk '{ printf "%s%s", comma, $1; comma = "," }' "$work/wanted") ||
  fail "cannot read the recorded packages from $work/wanted"
# shellcheck disable=SC2016 # mmdebstrap's hooks expand $1, the root, themselves
set -- "$@" --variant=apt --format=null --include="$include" \
  --customize-hook='mkdir -p "$1/build"' \
  --customize-hook="upload $(quote "$work/source.tar.gz") /build/source.tar.gz" \
  --customize-hook="upload $(quote "$work/build.sh") /build/build.sh"
if [ -f "$published" ]; then
  set -- "$@" --customize-hook="upload $(quote "$published") /build/published"
fi
set -- "$@" \
  --customize-hook="chroot \"\$1\" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      SOURCE_DATE_EPOCH=$epoch sh /build/build.sh" \
  --customize-hook="sync-out /build/out $(quote "$work/out")"

count=$(wc -l <"$work/wanted")
echo "Rebuilding $archive ($name_version, commit $commit)"
if [ -n "$available" ]; then
  echo "in a clean Debian $suite root with the record's $count packages at the"
  echo "versions the sources have ($mode mode);"
else
  echo "in a clean Debian $suite root with the record's $count packages ($mode mode);"
fi
echo "mmdebstrap's log: $work/log while it runs"
if ! run_mmdebstrap "$@"; then
  grep -q '^not in the sources: ' "$work/log" &&
    fail "these recorded packages cannot be had at their recorded versions
from the sources given, so nothing was built:
$(sed -n 's/^not in the sources: /  /p' "$work/log")
Debian keeps every version it ever published in its snapshot archive:
name it, for a date just after the release was built, as the source
to rebuild from (see \"Rebuilding a release\" in RELEASING.md). Or
rebuild with the versions the sources have, which tells whether the
bytes still come out the same:
  scripts/rebuild.sh --available-versions $record"
  tail -n 40 "$work/log" >&2
  fail "the clean root or the build in it failed (the log's end is above)"
fi

# What the root wrote, read below where a missing file would not stop the
# script: without it, the root failed.
{ [ -f "$work/out/packages" ] && [ -f "$work/out/$archive" ]; } ||
  fail "the root wrote no list of its packages or no $archive"

# The recorded packages that the root had at other versions, or not at all.
differed=$(while read -r package version; do
  had=$(awk -v package="$package" '$1 == package { print $2 }' "$work/out/packages")
  [ "$had" = "$version" ] ||
    echo "  $package: recorded $version, built with ${had:-none}"
done <"$work/wanted")
if [ -n "$differed" ]; then
  echo "The root differed from the record: these recorded packages had other versions in it:"
  printf '%s\n' "$differed"
fi

sum_of "$work/out/$archive"
rebuilt=$sum
if [ "$rebuilt" = "$sha256" ]; then
  if [ -n "$differed" ]; then
    echo "$archive: same bytes, SHA-256 $rebuilt, though built with other versions than the record's"
    told=yes
    exit 3
  fi
  echo "$archive: same bytes, SHA-256 $rebuilt"
  exit 0
fi
echo "$archive: different bytes${differed:+, built with other versions than those recorded}"
echo "  recorded SHA-256 $sha256"
echo "  rebuilt  SHA-256 $rebuilt"
if [ -f "$published" ]; then
  sum_of "$published"
  given=$sum
  [ "$given" = "$sha256" ] ||
    echo "  published archive beside the record: SHA-256 $given, not the recorded one"
  if [ -s "$work/out/differences" ]; then
    echo "Files that differ between the published archive and the rebuilt one:"
    sed -e 's|^Files published-files/\(.*\) and rebuilt/.* differ$|  \1|' \
        -e 's|^Only in published-files/*\(.*\): |  only in the published archive: \1/|' \
        -e 's|^Only in rebuilt/*\(.*\): |  only in the rebuilt archive: \1/|' \
        "$work/out/differences"
  fi
  if [ -s "$work/out/modes" ]; then
    echo "Files whose mode differs (published, then rebuilt):"
    sed 's/^/  /' "$work/out/modes"
  fi
  if [ ! -f "$work/out/differences" ] || [ ! -f "$work/out/modes" ]; then
    echo "The root wrote no comparison of the files in them."
  elif [ ! -s "$work/out/differences" ] && [ ! -s "$work/out/modes" ]; then
    echo "Every file in them is the same, and has the same mode: they differ in how"
    echo "the archive holds them (dates, owners, order or compression)."
  fi
fi
told=yes
exit 1
