#!/bin/sh
# The round trip of a release, as it is published and as a stranger checks
# it: scripts/release.sh makes both releases in a fresh Debian root, from
# this machine's apt sources, and writes each archive with its .sha256 and
# its record of that root, and the sources beside them; then the
# scripts/rebuild.sh of the published source archive, unpacked, with no
# git to call, given each record, makes a second fresh root and must get
# the same bytes.
#  - What is published: each archive with its .sha256, record and facts,
#    and the files that the Linux facts promise, each with its .sha256, and
#    nothing else; every .sha256 holds; the source archive holds the
#    commit's files, dated from the commit; and the Linux notices name it
#    and Debian's glibc-source package, of the GNU C Library version that
#    the facts name, which holds that library's source archive.
#  - A record of a published zip whose read-me was changed, and whose
#    LICENSE.txt was made executable: "different bytes", naming the one
#    file as differing and the other as of another mode.
#  - A record, away from its source archive,
#    altered to versions that no mirror has, given to a git clone's
#    rebuild.sh: refused before building, naming each and the option that
#    builds with the versions the mirror has, leaving no root behind; with
#    that option, and a TMPDIR whose name holds shell characters, "same
#    bytes" from the clone's commit, naming each altered package with both
#    versions, and nothing run from the name.
# One package cache serves every root.
#   check_rebuild.sh SOURCE_DIR COMMIT_DATE optional|required
# Skipped (status 77), saying why, where mmdebstrap is missing, the user
# may not make a root, or apt cannot fetch its files; when required (the
# setting PERIODPATCH_REQUIRE_ROUND_TRIP, which CI turns on), those fail
# instead.
set -eu
source=$1
date=$2
required=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$source/scripts/clean-root.sh"
. "$source/scripts/facts.sh"
# This test's own fail(), in place of the one it sourced; remove_work_folder
# names the test where it cannot remove the folder.
script=check_rebuild.sh
fail() {
  echo "$*"
  exit 1
}

skip() {
  if [ "$required" = required ]; then
    echo "the rebuild round trip cannot run: $*"
    exit 1
  fi
  echo "the rebuild round trip is skipped: $*"
  exit 77
}
command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (apt-get install mmdebstrap)"
why=$(why_no_unshare)
[ -z "$why" ] || [ "$(id -u)" -eq 0 ] || skip "$(id -un) cannot make a clean root here: $why"

work=
make_work_folder round-trip
trap remove_work_folder EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
copy=$work/periodpatch
"$here/copy_source.sh" "$source" "$copy" "$date"
mkdir "$work/cache" "$work/tmp"

# Each rebuild of a record, by the rebuild.sh that $rebuilder names: its
# output in $work/rebuild.log, its status in $status. A stranger's has no
# git to call.
mkdir "$work/no-git"
printf '#!/bin/sh\necho "git was called: git $*" >&2\nexit 1\n' >"$work/no-git/git"
chmod +x "$work/no-git/git"
rebuild() {
  status=0
  TMPDIR=${tmp:-$work/tmp} PATH=${path:-$PATH} "$rebuilder" --cache "$work/cache" "$@" \
    >"$work/rebuild.log" 2>&1 || status=$?
  cat "$work/rebuild.log"
}
said() { grep -qxF -- "$1" "$work/rebuild.log"; }

# The first root: both releases, as they are published, told in English
# (LC_ALL=C), so that apt's words for an unreachable mirror are known.
start=$(date +%s)
if ! LC_ALL=C TMPDIR="$work/tmp" "$copy/scripts/release.sh" --out "$work/releases" \
      --cache "$work/cache" >"$work/release.log" 2>&1; then
  unreachable='Temporary failure resolving|Could not resolve|Network is unreachable|Could not connect|Connection timed out|Connection failed'
  if grep -Eq "$unreachable" "$work/release.log"; then
    skip "the mirror cannot be reached: $(grep -Em1 "$unreachable" "$work/release.log")"
  elif grep -q 'Failed to fetch' "$work/release.log"; then
    skip "apt could not fetch from the mirror a file the release needs: $(grep -m1 'Failed to fetch' "$work/release.log")"
  fi
  cat "$work/release.log"
  echo "scripts/release.sh made no releases"
  exit 1
fi
cat "$work/release.log"
echo "first root: both releases published in $(($(date +%s) - start)) s"
commit=$(git -C "$copy" rev-parse HEAD)
linux_facts=$(ls "$work"/releases/*.tar.gz.facts)
version=$(fact "$linux_facts" Version)
source_name=$(fact "$linux_facts" Source-Archive)
glibc=$(fact "$linux_facts" Glibc-Source-Deb)
cd "$work/releases"
for record in *.buildinfo; do
  archive=${record%.buildinfo}
  echo "== $record"
  cat "$record"
  { grep -qx "Source-Commit: $commit" "$record" &&
    grep -qx "Source-Archive: $source_name" "$record" &&
    grep -qx "Source-SHA256: $(sha256sum <"$source_name" | cut -d' ' -f1)" "$record" &&
    grep -qx "SHA256: $(sha256sum <"$archive" | cut -d' ' -f1)" "$record" &&
    grep -qx "Archive: $archive" "$record"; } ||
    { echo "$record does not name its commit, source archive, archive and SHA-256s"; exit 1; }
  # The root whole: what the build needs, and what every Debian root holds.
  for package in $(sed -e 's/#.*//' "$copy/packaging/debian-build-packages.txt") dpkg base-files apt; do
    grep -q "^ $package " "$record" || { echo "$record does not list $package"; exit 1; }
  done
done

# What is published, and nothing else; every .sha256 holds.
echo "== published"
{
  for archive in *.zip *.tar.gz; do
    [ -f "$archive.facts" ] || continue
    printf '%s\n' "$archive" "$archive.sha256" "$archive.buildinfo" "$archive.facts"
  done
  for file in $(fact "$linux_facts" Promised); do
    printf '%s\n' "$file" "$file.sha256"
  done
} | sort >"$work/wanted"
for file in * .[!.]* ..?*; do [ ! -e "$file" ] || echo "$file"; done | sort >"$work/listed"
diff "$work/wanted" "$work/listed" ||
  { echo "scripts/release.sh did not publish exactly each archive with its .sha256, record and facts, and the promised files"; exit 1; }
for file in *; do
  case $file in *.sha256|*.buildinfo|*.facts) continue ;; esac
  sha256sum -c "$file.sha256" || { echo "$file has no .sha256 that holds"; exit 1; }
done
# The source archive: the commit's files, dated from the commit.
git -C "$copy" ls-files | sed "s|^|periodpatch-$version/|" | sort >"$work/committed"
tar -tzf "$source_name" | grep -v '/$' | sort >"$work/archived"
diff "$work/committed" "$work/archived" ||
  { echo "$source_name does not hold the commit's files"; exit 1; }
dated=$(TZ=UTC tar -tvzf "$source_name" --full-time | awk '{ print $4 " " $5 }' | sort -u)
[ "$dated" = "$(date -u -d "@$date" '+%Y-%m-%d %H:%M:%S')" ] ||
  { echo "$source_name is not dated from the commit: $dated"; exit 1; }
# The Linux notices name the source archive and the GNU C Library's
# source, Debian's glibc-source of the version the facts name, both
# published; it holds the library's source archive in the folder, and the
# form, that the notices tell.
mkdir "$work/linux"
tar -xzf ./*-linux-*.tar.gz -C "$work/linux"
check_promised "$linux_facts" "$(ls "$work"/linux/*/THIRD-PARTY-NOTICES.txt)" "$source_name" "$glibc"
[ "$(dpkg-deb -f "$glibc" Package) $(dpkg-deb -f "$glibc" Version)" = \
  "glibc-source $(fact "$linux_facts" Glibc-Source-Version)" ] ||
  { echo "$glibc is not glibc-source of the version that the Linux facts name"; exit 1; }
{ ar t "$glibc" | grep -qx data.tar.xz &&
  dpkg-deb -c "$glibc" | grep -q " \./usr/src/glibc/$(fact "$linux_facts" Glibc-Source-Tarball)\$"; } ||
  { echo "$glibc holds no data.tar.xz with usr/src/glibc/$(fact "$linux_facts" Glibc-Source-Tarball)"; exit 1; }
echo "published: both releases, $source_name and $glibc, each with a .sha256"

# The stranger: the published source archive, unpacked, and no git.
mkdir "$work/stranger"
tar -xzf "$source_name" -C "$work/stranger"
rebuilder=$work/stranger/periodpatch-$version/scripts/rebuild.sh
path=$work/no-git:$PATH

# The second roots, from the records and the source archive alone.
for record in "$work"/releases/*.buildinfo; do
  start=$(date +%s)
  rebuild "$record"
  { [ $status -eq 0 ] && grep -q ': same bytes, SHA-256 ' "$work/rebuild.log"; } ||
    { echo "rebuild.sh did not say \"same bytes\" for $record (status $status)"; exit 1; }
  echo "rebuilt in a second root in $(($(date +%s) - start)) s"
done

# A published zip whose read-me differs from the one its commit makes, and
# whose LICENSE.txt has another mode, with a record that names that zip:
# different bytes, and each file named.
zip=$(ls "$work"/releases/*.zip)
name=$(basename "$zip")
mkdir "$work/published" "$work/unpacked"
cp "$work/releases/$source_name" "$work/published/"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
readme=$(cd "$work/unpacked" && ls ./*/ReadMe.txt)
echo "A line that the source does not hold." >>"$work/unpacked/$readme"
license=${readme%/*}/LICENSE.txt
chmod 755 "$work/unpacked/$license"
(cd "$work/unpacked" && cmake -E tar cf "$work/published/$name" --format=zip ./*)
sed "s/^SHA256: .*/SHA256: $(sha256sum <"$work/published/$name" | cut -d' ' -f1)/" \
  "$zip.buildinfo" >"$work/published/$name.buildinfo"
rebuild "$work/published/$name.buildinfo"
{ [ $status -eq 1 ] && grep -q "^$name: different bytes" "$work/rebuild.log" &&
  said "  rebuilt  SHA-256 $(sha256sum <"$zip" | cut -d' ' -f1)" &&
  said "  ${readme#./}" && said "  ${license#./}: -rwxr-xr-x, then -rw-r--r--"; } ||
  { echo "rebuild.sh did not tell the published zip's changed read-me and license's mode"; exit 1; }

# A record with versions that no mirror has, away from the source archive,
# given to a git clone's rebuild.sh, which takes the source from its
# commit: refused before anything is built, naming each, and the option;
# nothing left behind.
rebuilder=$copy/scripts/rebuild.sh
path=
linux=$(ls "$work"/releases/*linux*.buildinfo)
cmake_version=$(sed -n 's/^ cmake //p' "$linux")
sed -e 's/^ cmake .*$/ cmake 0.0-in-no-mirror/' "$linux" >"$work/altered.buildinfo"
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
{ [ ! -e "$work/ran" ] && [ ! -e "$work/ran-too" ]; } ||
  { echo "a TMPDIR's name was run as a command"; exit 1; }
{ [ $status -eq 3 ] && grep -q ': same bytes, SHA-256 .*other versions' "$work/rebuild.log" &&
  said "  cmake: recorded 0.0-in-no-mirror, built with $cmake_version"; } ||
  { echo "rebuild.sh with --available-versions did not say \"same bytes\", naming cmake (status $status)"; exit 1; }
echo "with the versions the mirror has: the same bytes, the altered package named"
