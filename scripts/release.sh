#!/bin/sh
# Publishes both releases of this clone's last commit, made in a clean
# Debian root of this machine's suite:
#   scripts/release.sh [--out DIR] [--cache DIR] [SOURCE...]
#
# It writes into dist/, or DIR, each archive with its .sha256, its build
# record (.buildinfo, all that scripts/rebuild.sh needs beside the source
# archive) and its facts (.facts), and the sources that the Linux facts
# promise and its notices name, each with its .sha256. The root's packages
# come from the SOURCEs given (apt lines or sources files), else from this
# machine's apt sources. It refuses uncommitted changes, and a DIR that
# holds any file but those an earlier run of this commit wrote. --cache
# DIR keeps the fetched packages for the next root. RELEASING.md tells the
# rest.
#
# Ends with 0 once every file is written and checked, and with 1 when it
# failed, whatever stopped it: before it copies into DIR, having written
# nothing; after, saying what DIR holds.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd) || exit 1
. "$repo/scripts/clean-root.sh"
. "$repo/scripts/facts.sh"
guard_exits release.sh 1

out=$repo/dist
cache=
while [ $# -gt 0 ]; do
  case $1 in
    --out|--cache)
      { [ $# -ge 2 ] && [ -n "$2" ]; } || fail "$1 needs a folder"
      if [ "$1" = --out ]; then out=$2; else cache=$2; fi
      shift 2 ;;
    --help) print_help "$0"; exit 0 ;;
    -*) fail "usage: scripts/release.sh [--out DIR] [--cache DIR] [SOURCE...] (--help tells more)" ;;
    *) break ;;
  esac
done
check_paths "${TMPDIR:-/tmp}" "$cache" "$out"
[ ! -e "$out" ] || [ -d "$out" ] || fail "$out is no folder: --out names the folder to write into"

# What it publishes must be a commit.
changed=$(git -C "$repo" status --porcelain --untracked-files=no) ||
  fail "git cannot tell whether $repo has uncommitted changes"
[ -z "$changed" ] || fail "the work tree has uncommitted changes, and a release is made of a commit: commit them or put them aside first:
$(printf '%s\n' "$changed" | sed 's/^.. /  /')"
{ commit=$(git -C "$repo" rev-parse HEAD) && epoch=$(git -C "$repo" log -1 --format=%ct); } ||
  fail "git cannot name the last commit of $repo"

# The out folder holds one release: nothing but what an earlier run of
# this commit wrote, as its records and facts name it.
own_files() {
  for facts in "$out"/*.facts; do
    is_facts "$facts" || continue
    archive=${facts%.facts}
    grep -qx "Source-Commit: $commit" "$archive.buildinfo" 2>/dev/null || continue
    name=$(basename "$archive")
    printf '%s\n' "$name" "$name.sha256" "$name.buildinfo" "$name.facts"
    for file in $(fact "$facts" Source-Archive) $(fact "$facts" Promised); do
      printf '%s\n' "$file" "$file.sha256"
    done
  done
}
# Prints the files in the out folder that are not among those given.
strays() {
  for file in "$out"/* "$out"/.[!.]* "$out"/..?*; do
    [ -e "$file" ] || [ -L "$file" ] || continue
    printf '%s\n' "$@" | grep -qxF -- "${file##*/}" || printf '  %s\n' "${file##*/}"
  done
}
# shellcheck disable=SC2046 # one word a file
stray=$(strays $(own_files))
[ -z "$stray" ] || fail "$out holds files that this release would not write, and it holds one release only: name another --out, or move these away:
$stray"

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || fail "/etc/os-release names no Debian suite (VERSION_CODENAME)"
make_work_folder release
# The root builds from the commit's files, written whole before they are
# compressed, so that a failed git archive stops the release here; the
# source archive, named by the releases' facts, is packed from the same
# commit once they are known.
git -C "$repo" archive --format=tar --prefix=periodpatch/ -o "$work/commit.tar" "$commit" ||
  fail "git archive of the commit $commit failed: no root was made"
gzip -n <"$work/commit.tar" >"$work/commit.tar.gz" || fail "cannot compress $work/commit.tar"
choose_mode
save_sources "$@"
# What runs in the root: both workflows, what the records need, and
# Debian's package of the GNU C Library's source at the version the Linux
# release's facts name, which apt checks against the mirror's signed index.
start_build_script
cat >>"$work/build.sh" <<'EOF'
cmake --workflow --preset release-windows
cmake --workflow --preset release-linux
cp build/release-windows/periodpatch-* build/release-linux/periodpatch-* /build/out/
. /etc/os-release
echo "$VERSION_CODENAME" >/build/out/suite
dpkg --print-architecture >/build/out/architecture
glibc=$(sed -n 's/^Glibc-Source-Version: //p' build/release-linux/*.facts)
[ -n "$glibc" ] || { echo "the Linux release's facts name no GNU C Library version" >&2; exit 1; }
mkdir /build/out/glibc
cd /build/out/glibc
apt-get download -qq "glibc-source=$glibc"
EOF
mkdir "$work/out"

list=$repo/packaging/debian-build-packages.txt
names=$(sed 's/#.*//' "$list") || fail "cannot read $list: no root was made"
packages=$(printf '%s\n' "$names" | awk 'NF { printf "%s%s", comma, $1; comma = "," }')
[ -n "$packages" ] || fail "$list names no package: no root was made"
# shellcheck disable=SC2016 # mmdebstrap's hooks expand $1, the root, themselves
set -- --variant=apt --format=null --include="$packages" \
  --customize-hook='mkdir -p "$1/build"' \
  --customize-hook="upload $(quote "$work/commit.tar.gz") /build/source.tar.gz" \
  --customize-hook="upload $(quote "$work/build.sh") /build/build.sh" \
  --customize-hook="chroot \"\$1\" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      SOURCE_DATE_EPOCH=$epoch sh /build/build.sh" \
  --customize-hook="sync-out /build/out $(quote "$work/out")"

echo "Making both releases of periodpatch (commit $commit)"
echo "in a clean Debian $suite root ($mode mode); mmdebstrap's log: $work/log while it runs"
start=$(date +%s)
if ! run_mmdebstrap "$@"; then
  tail -n 40 "$work/log" >&2
  fail "the clean root or the build in it failed (the log's end is above); nothing was written"
fi
echo "made in $(($(date +%s) - start)) s"

# The releases' facts: one version and one source archive for both.
set -- "$work"/out/*.zip.facts "$work"/out/*.tar.gz.facts
{ [ $# -eq 2 ] && [ -f "$1" ] && [ -f "$2" ]; } || fail "the root made no facts of both releases"
windows_facts=$1
linux_facts=$2
check_facts "$windows_facts"
check_facts "$linux_facts"
version=$(fact "$windows_facts" Version)
source_name=$(fact "$windows_facts" Source-Archive)
{ [ -n "$version" ] && [ "$(fact "$linux_facts" Version)" = "$version" ] &&
  [ "$source_name" = "periodpatch-$version-source.tar.gz" ] &&
  [ "$(fact "$linux_facts" Source-Archive)" = "$source_name" ]; } ||
  fail "the releases' facts do not name one version and one source archive"
echo "periodpatch $version"
source_archive "$commit" "$version" "$work/$source_name"

# The GNU C Library's source: the one package that the Linux facts name,
# of the version they name.
set -- "$work"/out/glibc/*
{ [ $# -eq 1 ] && [ -f "$1" ]; } || fail "the root fetched no single package of the GNU C Library's source"
glibc_source=$1
{ [ "$(basename "$glibc_source")" = "$(fact "$linux_facts" Glibc-Source-Deb)" ] &&
  [ "$(dpkg-deb -f "$glibc_source" Package)" = glibc-source ] &&
  [ "$(dpkg-deb -f "$glibc_source" Version)" = "$(fact "$linux_facts" Glibc-Source-Version)" ]; } ||
  fail "$(basename "$glibc_source") is not the glibc-source file, of the version, that the Linux facts name"
# What is published beside the archives: the Linux facts promise each
# file, and the Linux notices name it.
tar -xzf "$work"/out/*-linux-*.tar.gz -O --wildcards '*/THIRD-PARTY-NOTICES.txt' >"$work/notices"
check_promised "$linux_facts" "$work/notices" "$source_name" "$(basename "$glibc_source")"

# Each archive's record.
architecture=$(cat "$work/out/architecture")
root_suite=$(cat "$work/out/suite")
date=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')
count=$(wc -l <"$work/out/packages")
sum_of "$work/$source_name"
source_sha256=$sum
for archive in "$work"/out/*.zip "$work"/out/*.tar.gz; do
  name=$(basename "$archive")
  case $name in
    *.zip) workflow=release-windows ;;
    *) workflow=release-linux ;;
  esac
  (cd "$work/out" && sha256sum -c --quiet "$name.sha256") ||
    fail "$name does not match the .sha256 its build wrote"
  sum_of "$archive"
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
    echo "SHA256: $sum"
    echo "Packages:"
    sed 's/^/ /' "$work/out/packages"
  } >"$archive.buildinfo"
  # Read as scripts/rebuild.sh reads it, in a subshell, so that the
  # record's fields set nothing here.
  (read_record "$archive.buildinfo") ||
    fail "the build record of $name is not one that scripts/rebuild.sh reads: nothing was written"
done

# Published: each archive with its .sha256, record and facts, then the
# sources, each given a .sha256 as sha256sum -c reads it where it was
# made; each copy is checked against its .sha256 in DIR. From here on, a
# failure leaves what was copied so far, and says so.
mkdir -p "$out" || fail "cannot make $out: nothing was written"
fail_note=": $out holds part of this release"
written=
for archive in "$work"/out/*.zip "$work"/out/*.tar.gz; do
  name=$(basename "$archive")
  { cp "$archive" "$archive.sha256" "$archive.buildinfo" "$archive.facts" "$out/" &&
    (cd "$out" && sha256sum -c "$name.sha256"); } || fail "copying $name into $out failed"
  written="$written $name $name.sha256 $name.buildinfo $name.facts"
  echo "  $out/$name.buildinfo: the root's $count packages"
done
for file in "$work/$source_name" "$glibc_source"; do
  name=$(basename "$file")
  (cd "$(dirname "$file")" && sha256sum "$name" >"$name.sha256") ||
    fail "cannot write the SHA-256 of $file"
  { cp "$file" "$file.sha256" "$out/" && (cd "$out" && sha256sum -c "$name.sha256"); } ||
    fail "copying $name into $out failed"
  written="$written $name $name.sha256"
done
fail_note=
echo "  $out/$source_name: the files of the commit both releases were built from"
echo "  $out/$(basename "$glibc_source"): the GNU C Library's source"
# An earlier run of this commit may have published another glibc-source.
# shellcheck disable=SC2086 # one word a file
stray=$(strays $written)
[ -z "$stray" ] || fail "the release is written, and $out also holds files that this run did not write: move them away before publishing:
$stray"
