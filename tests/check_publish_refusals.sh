#!/bin/sh
# What scripts/release.sh refuses to publish, and how it ends when a step
# fails, found in seconds, without a root:
#  - an out folder that holds a file this release would not write, a zip
#    of another version: refused before any root is made, naming it, and
#    the file is left there; a folder that holds only what an earlier run
#    of the same commit wrote, as its record and facts name it, is taken;
#  - a git whose archive fails: release.sh stops with 1 before any root
#    is made, naming git archive, and source_archive (scripts/
#    clean-root.sh) fails too, rather than pack an empty archive;
#  - TMPDIR naming a file: it stops with 1, naming the work folder;
#  - --out naming a file or nothing, and a commit without the list of the
#    root's packages: refused with 1 before any root is made, naming each;
#  - a SIGTERM while the root is made: the root's mmdebstrap is stopped at
#    once, and release.sh ends with 1, naming the signal;
#  - the publishing itself, with a stand-in root that makes both releases'
#    files: every file lands in the out folder, each copy matching the
#    .sha256 made where it was made; a copy that comes out different is
#    found, named, and ends the release with 1; and so does a sha256sum
#    that fails to take a SHA-256 for a record, which is then not written,
#    and a root whose list of packages, suite or architecture came out
#    empty, whose records scripts/rebuild.sh would refuse;
#  - notices that leave out the name of a file published beside the
#    archives: refused, naming it; and a published file that the facts do
#    not promise, or a promised one that is not published.
# A stand-in mmdebstrap first on PATH tells whether a root was begun, and
# begins none, unless asked to make the releases' files in its out folder
# as the root would; stand-ins for id and unshare then have release.sh
# take the root mode that root takes.
#   check_publish_refusals.sh SOURCE_DIR
set -eu
source=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-publish-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/copy_source.sh" "$source" "$work/periodpatch" 1767225600
commit=$(git -C "$work/periodpatch" rev-parse HEAD)
mkdir "$work/bin"
# The stand-in root: where $work/made exists, it puts what that holds into
# the folder that the last sync-out hook names, as the root's build would.
cat >"$work/bin/mmdebstrap" <<EOF
#!/bin/sh
touch "$work/root-begun"
[ -d "$work/made" ] || exit 1
for hook; do
  case \$hook in
    "--customize-hook=sync-out /build/out "*) into=\${hook#*/build/out } ;;
  esac
done
into=\${into#\'}
cp -R "$work/made/." "\${into%\'}/"
EOF
chmod +x "$work/bin/mmdebstrap"

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
# Runs the release.sh of the clone $clone (the copy, unless set) into the
# folder $1, with the stand-ins in the folders $more (a PATH's list)
# first; its status in $status, its output in $work/log.
more=
release() {
  rm -f "$work/root-begun"
  status=0
  PATH="$more${more:+:}$work/bin:$PATH" TMPDIR=${tmpdir:-$work} \
    "${clone:-$work/periodpatch}/scripts/release.sh" --out "$1" >"$work/log" 2>&1 || status=$?
}
# Passes where the release ended with 1 before any root, its log holding
# a line that grep's option $2 finds for $3; $1 says what stopped it.
stopped_before_any_root() {
  if [ $status -eq 1 ] && grep "$2" -- "$3" "$work/log" && [ ! -e "$work/root-begun" ]; then
    echo "ok:     $1 stops the release with 1 before any root"
  else
    cat "$work/log"
    fail "$1 did not stop the release with 1 before any root (status $status)"
  fi
}

# Another version's zip.
mkdir "$work/stray"
echo "an older release" >"$work/stray/periodpatch-0.9.0-windows.zip"
release "$work/stray"
if [ $status -eq 1 ] && grep -qx '  periodpatch-0.9.0-windows.zip' "$work/log" &&
   grep -q 'name another --out, or move these away' "$work/log" &&
   [ ! -e "$work/root-begun" ] && [ -f "$work/stray/periodpatch-0.9.0-windows.zip" ]; then
  echo "ok:     a stray zip is refused before any root, named, and left there"
else
  cat "$work/log"
  fail "a stray zip was not refused before any root, named and left there (status $status)"
fi

# What an earlier run of this commit wrote: taken, and the root begun.
mkdir "$work/again"
name=periodpatch-1.0.0-linux-x86_64.tar.gz
printf 'Source-Commit: %s\n' "$commit" >"$work/again/$name.buildinfo"
printf 'Format: periodpatch-facts 1\nSource-Archive: periodpatch-1.0.0-source.tar.gz\nPromised: periodpatch-1.0.0-source.tar.gz\nPromised: glibc-source_1_all.deb\n' \
  >"$work/again/$name.facts"
for file in "$name" "$name.sha256" periodpatch-1.0.0-source.tar.gz \
            periodpatch-1.0.0-source.tar.gz.sha256 glibc-source_1_all.deb glibc-source_1_all.deb.sha256; do
  : >"$work/again/$file"
done
release "$work/again"
# (A user who may not make a root is told so after that check.)
if { [ -e "$work/root-begun" ] || grep -q 'cannot make a clean root here' "$work/log"; } &&
   ! grep -q 'would not write' "$work/log" && [ -f "$work/again/$name" ]; then
  echo "ok:     an earlier run's files of the same commit are taken"
else
  cat "$work/log"
  fail "an earlier run's files of the same commit were refused"
fi

# A git whose archive fails, and everything else as git does it.
mkdir "$work/failing-git"
cat >"$work/failing-git/git" <<EOF
#!/bin/sh
for word; do
  [ "\$word" != archive ] || { echo "git: the stand-in's archive fails" >&2; exit 128; }
done
exec $(command -v git) "\$@"
EOF
chmod +x "$work/failing-git/git"
more=$work/failing-git
release "$work/no-archive"
more=
stopped_before_any_root "a failed git archive" -q '^release.sh: git archive of the commit .* failed'
[ ! -e "$work/no-archive" ] || fail "a failed git archive made its out folder"
# source_archive alone, in a shell of its own, which guard_exits readies.
status=0
# shellcheck disable=SC2016 # the inner shell's own arguments
PATH="$work/failing-git:$PATH" sh -c '
  repo=$1
  . "$2/scripts/clean-root.sh"
  guard_exits source_archive 1
  source_archive "$3" 1.0.0 "$4"' sh "$work/periodpatch" "$source" "$commit" \
  "$work/empty-source.tar.gz" >"$work/log" 2>&1 || status=$?
if [ $status -ne 0 ] && grep -q 'git archive of the commit .* failed' "$work/log" &&
   [ ! -e "$work/empty-source.tar.gz" ]; then
  echo "ok:     source_archive fails with git archive, and makes no archive"
else
  cat "$work/log"
  fail "source_archive did not fail with git archive (status $status)"
fi

# A TMPDIR that names a file: no work folder can be made there.
: >"$work/a-file"
tmpdir=$work/a-file release "$work/no-tmpdir"
stopped_before_any_root "a TMPDIR that names a file" -q '^release.sh: cannot make a work folder in '

# An out folder that is a file, or none.
release "$work/a-file"
stopped_before_any_root "--out naming a file" -qx \
  "release.sh: $work/a-file is no folder: --out names the folder to write into"
release ""
stopped_before_any_root "--out naming nothing" -qx "release.sh: --out needs a folder"

# The publishing: what the root would make, both releases' files, put
# into its out folder by the stand-in, and published by release.sh as
# root publishes (stand-ins make id say 0, and unshare fail).
made=$work/made
linux=periodpatch-1.0.0-linux-x86_64
windows=periodpatch-1.0.0-windows
glibc='glibc-source_2.36-9_all.deb'
mkdir -p "$made/glibc" "$work/pack/$linux" "$work/deb/DEBIAN" "$work/as-root"
printf '  %s\n' periodpatch-1.0.0-source.tar.gz "$glibc" >"$work/pack/$linux/THIRD-PARTY-NOTICES.txt"
tar -czf "$made/$linux.tar.gz" -C "$work/pack" "$linux"
echo "a stand-in zip" >"$made/$windows.zip"
printf 'Package: glibc-source\nVersion: 2.36-9\nArchitecture: all\nMaintainer: nobody <nobody@invalid>\nDescription: a stand-in\n' \
  >"$work/deb/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/deb" "$made/glibc/$glibc" >/dev/null
for archive in "$linux.tar.gz" "$windows.zip"; do
  (cd "$made" && sha256sum "$archive" >"$archive.sha256")
  printf 'Format: periodpatch-facts 1\nVersion: 1.0.0\nArchive: %s\nSource-Archive: periodpatch-1.0.0-source.tar.gz\n' \
    "$archive" >"$made/$archive.facts"
done
printf 'Promised: %s\n' periodpatch-1.0.0-source.tar.gz "$glibc" >>"$made/$linux.tar.gz.facts"
printf 'Glibc-Source-Version: 2.36-9\nGlibc-Source-Deb: %s\n' "$glibc" >>"$made/$linux.tar.gz.facts"
echo "cmake 3.25.1-1" >"$made/packages"
echo bookworm >"$made/suite"
echo amd64 >"$made/architecture"
# shellcheck disable=SC2016 # the stand-in's own $1 and $@
printf '#!/bin/sh\n[ "$1" != -u ] || { echo 0; exit 0; }\nexec %s "$@"\n' "$(command -v id)" \
  >"$work/as-root/id"
printf '#!/bin/sh\nexit 1\n' >"$work/as-root/unshare"
chmod +x "$work/as-root/id" "$work/as-root/unshare"
more=$work/as-root
release "$work/published"
listed=$(cd "$work/published" && for file in *; do printf '%s ' "$file"; done)
wanted="$glibc $glibc.sha256 periodpatch-1.0.0-linux-x86_64.tar.gz\
 periodpatch-1.0.0-linux-x86_64.tar.gz.buildinfo periodpatch-1.0.0-linux-x86_64.tar.gz.facts\
 periodpatch-1.0.0-linux-x86_64.tar.gz.sha256 periodpatch-1.0.0-source.tar.gz\
 periodpatch-1.0.0-source.tar.gz.sha256 periodpatch-1.0.0-windows.zip\
 periodpatch-1.0.0-windows.zip.buildinfo periodpatch-1.0.0-windows.zip.facts\
 periodpatch-1.0.0-windows.zip.sha256 "
if [ $status -eq 0 ] && [ "$listed" = "$(printf '%s' "$wanted" | tr -d '\n')" ] &&
   (cd "$work/published" && cat ./*.sha256 | sha256sum -c --quiet) &&
   tar -tzf "$work/published/periodpatch-1.0.0-source.tar.gz" |
     grep -qx 'periodpatch-1.0.0/scripts/release.sh'; then
  echo "ok:     what the root made is published, each file with its .sha256, the source whole"
else
  cat "$work/log"
  fail "what the root made was not published whole (status $status; $listed)"
fi
# A copy into the out folder that comes out different: the source
# archive's, through a cp that spoils it after copying.
mkdir "$work/spoiling-cp"
cat >"$work/spoiling-cp/cp" <<EOF
#!/bin/sh
$(command -v cp) "\$@" || exit
for last; do :; done
for file in "\$last"/*-source.tar.gz; do
  [ ! -f "\$file" ] || printf x >>"\$file"
done
EOF
chmod +x "$work/spoiling-cp/cp"
more=$work/spoiling-cp:$work/as-root
release "$work/spoiled"
more=
if [ $status -eq 1 ] &&
   grep -q '^release.sh: copying periodpatch-1.0.0-source.tar.gz into .* failed' "$work/log"; then
  echo "ok:     a copy that comes out different is found, named, and ends the release with 1"
else
  cat "$work/log"
  fail "a spoiled copy of the source archive was not found (status $status)"
fi
# A sha256sum that cannot take the SHA-256 of what it reads, as for the
# records: the release stops, naming the file, before it writes any.
mkdir "$work/failing-sha256sum"
cat >"$work/failing-sha256sum/sha256sum" <<EOF
#!/bin/sh
[ \$# -gt 0 ] || { echo "sha256sum: the stand-in cannot read" >&2; exit 1; }
exec $(command -v sha256sum) "\$@"
EOF
chmod +x "$work/failing-sha256sum/sha256sum"
more=$work/failing-sha256sum:$work/as-root
release "$work/unsummed"
if [ $status -eq 1 ] && grep -q '^release.sh: cannot take the SHA-256 of .*periodpatch-1.0.0-source.tar.gz' "$work/log" &&
   [ ! -e "$work/unsummed" ]; then
  echo "ok:     a sha256sum that fails stops the release with 1 before it writes a record"
else
  cat "$work/log"
  fail "a sha256sum that fails did not stop the release with 1 before it wrote a record (status $status)"
fi
# A SIGTERM while the root is made, by a stand-in that takes half a
# minute and says when it began, and whether it ended by itself.
mkdir "$work/slow-root"
cat >"$work/slow-root/mmdebstrap" <<EOF
#!/bin/sh
touch "$work/slow-begun"
sleep 30 && touch "$work/slow-ended"
EOF
chmod +x "$work/slow-root/mmdebstrap"
PATH="$work/slow-root:$work/as-root:$PATH" TMPDIR=$work \
  "$work/periodpatch/scripts/release.sh" --out "$work/stopped" >"$work/log" 2>&1 &
stopped=$!
while [ ! -e "$work/slow-begun" ] && kill -0 $stopped 2>/dev/null; do sleep 0.1; done
kill -TERM $stopped
status=0
wait $stopped || status=$?
if [ $status -eq 1 ] && grep -qx "release.sh: stopped by SIGTERM" "$work/log" &&
   [ ! -e "$work/slow-ended" ] && [ ! -e "$work/stopped" ]; then
  echo "ok:     a SIGTERM stops the root at once, and the release with 1, naming it"
else
  cat "$work/log"
  fail "a SIGTERM did not stop the root at once, and the release with 1 (status $status)"
fi

# A root whose list of packages, suite or architecture came out empty.
for empty in packages suite architecture; do
  cp "$made/$empty" "$work/kept"
  : >"$made/$empty"
  more=$work/as-root
  release "$work/empty-$empty"
  more=
  cp "$work/kept" "$made/$empty"
  if [ $status -eq 1 ] && grep -q "is not one that scripts/rebuild.sh reads: nothing was written" "$work/log" &&
     [ ! -e "$work/empty-$empty" ]; then
    echo "ok:     a root's empty $empty is refused, and nothing is written"
  else
    cat "$work/log"
    fail "a root's empty $empty was not refused, or something was written (status $status)"
  fi
done
# A commit that lacks the list of the root's packages.
git clone -q "$work/periodpatch" "$work/no-list"
git -C "$work/no-list" rm -q packaging/debian-build-packages.txt
git -C "$work/no-list" -c user.name=t -c user.email=t@invalid -c commit.gpgsign=false \
  commit -q -m "no list"
more=$work/as-root
clone=$work/no-list release "$work/no-list-out"
more=
stopped_before_any_root "a commit without the list of the root's packages" -q \
  "^release.sh: cannot read .*/packaging/debian-build-packages.txt: no root was made"
[ ! -e "$work/no-list-out" ] || fail "a commit without the list of the root's packages made its out folder"
rm -rf "$made"

# The promises, as release.sh checks them.
. "$source/scripts/facts.sh"
promises() (
  fail() { echo "$*"; exit 1; }
  check_promised "$@"
)
printf 'Promised: periodpatch-1.0.0-source.tar.gz\nPromised: glibc-source_1_all.deb\n' >"$work/facts"
printf '    glibc-source_1_all.deb\n' >"$work/notices-without"
printf '    periodpatch-1.0.0-source.tar.gz\n    glibc-source_1_all.deb\n' >"$work/notices"
while IFS='|' read -r case notices published said; do
  status=0
  # shellcheck disable=SC2086 # one word a published file
  promises "$work/facts" "$work/$notices" $published >"$work/log" 2>&1 || status=$?
  if [ $status -ne 0 ] && grep -qF "$said" "$work/log"; then
    echo "ok:     $case: refused"
  else
    cat "$work/log"
    fail "$case: not refused with \"$said\""
  fi
done <<CASES
notices without the source archive|notices-without|periodpatch-1.0.0-source.tar.gz glibc-source_1_all.deb|the notices do not name periodpatch-1.0.0-source.tar.gz
a file published and not promised|notices|periodpatch-1.0.0-source.tar.gz glibc-source_1_all.deb glibc-source_2_all.deb|glibc-source_2_all.deb is published beside the archives, and facts does not promise it
a promised file not published|notices|periodpatch-1.0.0-source.tar.gz|facts promises glibc-source_1_all.deb, and it is not published
CASES
promises "$work/facts" "$work/notices" periodpatch-1.0.0-source.tar.gz glibc-source_1_all.deb ||
  fail "notices that name every published file were refused"
exit $failed
