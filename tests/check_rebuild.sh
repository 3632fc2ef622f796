#!/bin/sh
# The round trip of a release, as a stranger checks it: in a fresh Debian
# root made from this machine's apt sources, with the toolchain at the
# versions the mirror serves today, both release workflows make their
# archives and build records; then scripts/rebuild.sh, given each record,
# makes a second fresh root and must get the same bytes. Given a copy of
# the Linux record with a version that no mirror has, it must stop before
# building, name that package and version, end non-zero and leave no root
# behind. Given a record of a published zip whose read-me was changed, it
# must say that the bytes differ and name that file. One package cache
# serves every root.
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
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (apt-get install mmdebstrap)"
if [ "$(id -u)" -eq 0 ]; then
  mode=root
elif ! unshare --user --map-root-user true 2>/dev/null; then
  skip "user namespaces are turned off here"
elif ! grep -Eq "^($(id -un)|$(id -u)):" /etc/subuid 2>/dev/null; then
  skip "$(id -un) has no subordinate ids in /etc/subuid"
else
  mode=unshare
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-round-trip-XXXXXX")
cleanup() {
  rm -rf "$work" 2>/dev/null || mmdebstrap --unshare-helper rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
# Without root, the roots' owner is a subordinate id that must pass through.
chmod 711 "$work"
copy=$work/periodpatch
"$here/copy_source.sh" "$source" "$copy" "$date"
tar -C "$work" --owner=0 --group=0 -cf "$work/source.tar" periodpatch
mkdir "$work/cache" "$work/releases" "$work/tmp"

# The first root: the toolchain as the mirror serves it today.
packages=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$source/packaging/debian-build-packages.txt" |
           paste -sd, -)
sources=
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$file" ] && grep -Eq '^[[:space:]]*[^#[:space:]]' "$file"; then
    sources="$sources $file"
  fi
done
start=$(date +%s)
build="chroot \"\$1\" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root sh -c \
  'cd /build/periodpatch && cmake --workflow --preset release-windows &&
   cmake --workflow --preset release-linux'"
# shellcheck disable=SC2086  # the sources are file names without blanks
if ! TMPDIR="$work/tmp" mmdebstrap --mode="$mode" --variant=apt --format=null \
      --include="$packages" --skip=download/empty --skip=essential/unlink \
      --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
      --setup-hook="sync-in $work/cache /var/cache/apt/archives" \
      --customize-hook="sync-out /var/cache/apt/archives $work/cache" \
      --customize-hook='mkdir -p "$1/build"' \
      --customize-hook="tar-in $work/source.tar /build" \
      --customize-hook="$build" \
      --customize-hook="sync-out /build/periodpatch/build/release-windows $work/releases" \
      --customize-hook="sync-out /build/periodpatch/build/release-linux $work/releases" \
      bookworm /dev/null $sources >"$work/first.log" 2>&1; then
  if grep -Eq 'Temporary failure resolving|Could not resolve|Failed to fetch|Network is unreachable|Could not connect' "$work/first.log"; then
    skip "the mirror cannot be reached: $(grep -Em1 'resolv|fetch|unreachable|connect' "$work/first.log")"
  fi
  tail -n 40 "$work/first.log"
  echo "the first root, or the releases in it, could not be made"
  exit 1
fi
echo "first root: both releases made in $(($(date +%s) - start)) s"
cd "$work/releases"
for record in *.buildinfo; do
  echo "== $record"
  cat "$record"
done

# The second roots, from the records alone.
for record in "$work"/releases/*.buildinfo; do
  start=$(date +%s)
  TMPDIR="$work/tmp" "$copy/scripts/rebuild.sh" --cache "$work/cache" "$record" \
    >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; echo "rebuild.sh failed on $record"; exit 1; }
  cat "$work/rebuild.log"
  grep -q ': same bytes, SHA-256 ' "$work/rebuild.log" ||
    { echo "rebuild.sh did not say \"same bytes\" for $record"; exit 1; }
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
status=0
TMPDIR="$work/tmp" "$copy/scripts/rebuild.sh" --cache "$work/cache" \
  "$work/published/$name.buildinfo" >"$work/published.log" 2>&1 || status=$?
cat "$work/published.log"
[ $status -eq 1 ] && grep -q "^$name: different bytes" "$work/published.log" &&
  grep -qx "  rebuilt  SHA-256 $(sha256sum <"$zip" | cut -d' ' -f1)" "$work/published.log" &&
  grep -qx "  ${readme#./}" "$work/published.log" ||
  { echo "rebuild.sh did not tell the published zip's changed read-me"; exit 1; }

# A version that no mirror has: refused before anything is built.
linux=$(ls "$work"/releases/*linux*.buildinfo)
sed 's/^ cmake .*$/ cmake 0.0-in-no-mirror/' "$linux" >"$work/altered.buildinfo"
grep -q '^ cmake 0.0-in-no-mirror$' "$work/altered.buildinfo"
status=0
TMPDIR="$work/tmp" "$copy/scripts/rebuild.sh" --cache "$work/cache" "$work/altered.buildinfo" \
  >"$work/altered.log" 2>&1 || status=$?
cat "$work/altered.log"
[ $status -ne 0 ] || { echo "rebuild.sh passed a version that no mirror has"; exit 1; }
grep -q '^  cmake 0.0-in-no-mirror$' "$work/altered.log" ||
  { echo "rebuild.sh did not name the package and version it cannot have"; exit 1; }
! grep -q 'Configuring done\|Build files have been written' "$work/altered.log" ||
  { echo "rebuild.sh built before it refused"; exit 1; }
[ -z "$(ls -A "$work/tmp")" ] ||
  { ls -la "$work/tmp"; echo "rebuild.sh left its root behind"; exit 1; }
echo "a version no mirror has: refused before building, no root left behind"
