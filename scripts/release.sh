#!/bin/sh
# Publishes: makes both releases in a fresh Debian root and writes into
# dist/ each archive with its .sha256 and its build record (.buildinfo),
# and the sources that the releases promise beside them, each with its
# .sha256:
#   scripts/release.sh [--out DIR] [--cache DIR] [SOURCE...]
#
# The sources are periodpatch-VERSION-source.tar.gz, the files of this
# clone's last commit, from which both releases are built; and the source
# of the GNU C Library that the Linux program is linked with, as Debian's
# package glibc-source of the version the Linux notices name, fetched in
# the root from its mirror, which apt checks against the mirror's signed
# index. The Linux notices name both files, and it fails unless they do.
#
# The root is made with mmdebstrap from this machine's apt sources, or from
# the SOURCEs given (apt lines or sources files), for this machine's Debian
# suite, and holds the packages of packaging/debian-build-packages.txt,
# what they depend on and what every Debian root holds, and nothing else.
# In it, both release workflows run on the source archive, with
# SOURCE_DATE_EPOCH from the commit. Each record names the commit, the
# source archive and its SHA-256, the commit's date, the suite, the
# architecture, the workflow, the archive and its SHA-256, and every
# package installed in the root at its version, as dpkg-query shows it
# there: with the source archive beside it, all that scripts/rebuild.sh
# needs to make the same bytes again.
#
# It refuses a work tree with uncommitted changes: what it publishes must
# be a commit. --out DIR writes into DIR instead of dist/; --cache DIR
# keeps the fetched packages in DIR for the next root. Ends with 0 once
# every file is written and checked, and with 1 when no release was made.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/clean-root.sh"

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

out=$repo/dist
cache=
while [ $# -gt 0 ]; do
  case $1 in
    --out|--cache)
      [ $# -ge 2 ] || fail "$1 needs a folder"
      if [ "$1" = --out ]; then out=$2; else cache=$2; fi
      shift 2 ;;
    --help) print_help "$0"; exit 0 ;;
    -*) fail "usage: scripts/release.sh [--out DIR] [--cache DIR] [SOURCE...] (--help tells more)" ;;
    *) break ;;
  esac
done
check_paths "${TMPDIR:-/tmp}" "$cache" "$out"

# What it publishes must be a commit.
changed=$(git -C "$repo" status --porcelain --untracked-files=no)
if [ -n "$changed" ]; then
  echo "release.sh: the work tree has uncommitted changes, and a release is" \
       "made of a commit: commit them or put them aside first:" >&2
  printf '%s\n' "$changed" | sed 's/^.. /  /' >&2
  exit 1
fi
commit=$(git -C "$repo" rev-parse HEAD)
epoch=$(git -C "$repo" log -1 --format=%ct)
version=$(sed -n 's/^project(periodpatch VERSION \([0-9A-Za-z.+~-]*\) .*/\1/p' "$repo/CMakeLists.txt")
[ -n "$version" ] || fail "CMakeLists.txt names no version"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || fail "/etc/os-release names no Debian suite (VERSION_CODENAME)"
choose_mode
make_work_folder release

save_sources "$@"
source_name=periodpatch-$version-source.tar.gz
source_archive "$commit" "$version" "$work/$source_name"
# What runs in the root: both workflows, what the records need, and
# Debian's package of the GNU C Library's source at the version the Linux
# notices name, which apt checks against the mirror's signed index.
start_build_script
cat >>"$work/build.sh" <<'EOF'
cmake --workflow --preset release-windows
cmake --workflow --preset release-linux
cp build/release-windows/periodpatch-* build/release-linux/periodpatch-* /build/out/
. /etc/os-release
echo "$VERSION_CODENAME" >/build/out/suite
dpkg --print-architecture >/build/out/architecture
glibc=$(sed -n 's/^    apt-get source glibc=//p' build/release-linux/THIRD-PARTY-NOTICES.txt)
[ -n "$glibc" ] || { echo "the Linux notices name no GNU C Library version" >&2; exit 1; }
mkdir /build/out/glibc
cd /build/out/glibc
apt-get download -qq "glibc-source=$glibc"
EOF
mkdir "$work/out"

packages=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$repo/packaging/debian-build-packages.txt" |
           paste -sd, -)
set -- --variant=apt --format=null --include="$packages" \
  --customize-hook='mkdir -p "$1/build"' \
  --customize-hook="upload $(quote "$work/$source_name") /build/source.tar.gz" \
  --customize-hook="upload $(quote "$work/build.sh") /build/build.sh" \
  --customize-hook="chroot \"\$1\" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      SOURCE_DATE_EPOCH=$epoch sh /build/build.sh" \
  --customize-hook="sync-out /build/out $(quote "$work/out")"

echo "Making both releases of periodpatch $version (commit $commit)"
echo "in a clean Debian $suite root ($mode mode); mmdebstrap's log: $work/log while it runs"
start=$(date +%s)
if ! run_mmdebstrap "$@"; then
  tail -n 40 "$work/log" >&2
  fail "the clean root or the build in it failed (the log's end is above); nothing was written"
fi
echo "made in $(($(date +%s) - start)) s"

# The GNU C Library's source: the one package that the Linux notices name,
# of the version they name.
set -- "$work"/out/glibc/*
[ $# -eq 1 ] && [ -f "$1" ] || fail "the root fetched no single package of the GNU C Library's source"
glibc_source=$1
tar -xzf "$work"/out/*-linux-*.tar.gz -O --wildcards '*/THIRD-PARTY-NOTICES.txt' >"$work/notices"
grep -qx "    $(basename "$glibc_source")" "$work/notices" ||
  fail "the Linux notices do not name $(basename "$glibc_source")"
grep -qx "    apt-get source glibc=$(dpkg-deb -f "$glibc_source" Version)" "$work/notices" &&
  [ "$(dpkg-deb -f "$glibc_source" Package)" = glibc-source ] ||
  fail "$(basename "$glibc_source") is not glibc-source of the version the Linux notices name"

# Each archive's record.
architecture=$(cat "$work/out/architecture")
root_suite=$(cat "$work/out/suite")
date=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')
count=$(wc -l <"$work/out/packages")
source_sha256=$(sha256sum <"$work/$source_name" | cut -d' ' -f1)
for archive in "$work"/out/*.zip "$work"/out/*.tar.gz; do
  name=$(basename "$archive")
  case $name in
    *.zip) workflow=release-windows ;;
    *) workflow=release-linux ;;
  esac
  (cd "$work/out" && sha256sum -c --quiet "$name.sha256") ||
    fail "$name does not match the .sha256 its build wrote"
  {
    echo "Format: periodpatch-buildinfo 3"
    echo "Source: periodpatch $version"
    echo "Source-Commit: $commit"
    echo "Source-Archive: $source_name"
    echo "Source-SHA256: $source_sha256"
    echo "Source-Date-Epoch: $epoch ($date, from the last commit)"
    echo "Build-Suite: $root_suite"
    echo "Build-Architecture: $architecture"
    echo "Build-Workflow: $workflow"
    echo "Archive: $name"
    echo "SHA256: $(sha256sum <"$archive" | cut -d' ' -f1)"
    echo "Packages:"
    sed 's/^/ /' "$work/out/packages"
  } >"$archive.buildinfo"
done

# Published: each archive with its .sha256 and record, then the sources,
# each given a .sha256 as sha256sum -c reads it.
mkdir -p "$out"
for archive in "$work"/out/*.zip "$work"/out/*.tar.gz; do
  cp "$archive" "$archive.sha256" "$archive.buildinfo" "$out/"
  name=$(basename "$archive")
  (cd "$out" && sha256sum -c "$name.sha256")
  echo "  $out/$name.buildinfo: the root's $count packages"
done
for file in "$work/$source_name" "$work"/out/glibc/*; do
  name=$(basename "$file")
  cp "$file" "$out/"
  (cd "$out" && sha256sum "$name" >"$name.sha256" && sha256sum -c "$name.sha256")
done
echo "  $out/$source_name: the source both releases were built from"
echo "  $out/$(basename "$glibc_source"): the GNU C Library's source"
