#!/bin/sh
# What scripts/release.sh refuses to publish, found in seconds, without a
# root:
#  - an out folder that holds a file this release would not write, a zip
#    of another version: refused before any root is made, naming it, and
#    the file is left there; a folder that holds only what an earlier run
#    of the same commit wrote, as its record and facts name it, is taken;
#  - notices that leave out the name of a file published beside the
#    archives: refused, naming it; and a published file that the facts do
#    not promise, or a promised one that is not published.
# A stand-in mmdebstrap first on PATH tells whether a root was begun, and
# begins none.
#   check_publish_refusals.sh SOURCE_DIR
set -eu
source=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-publish-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/copy_source.sh" "$source" "$work/periodpatch" 1767225600
commit=$(git -C "$work/periodpatch" rev-parse HEAD)
mkdir "$work/bin"
printf '#!/bin/sh\ntouch "%s/root-begun"\nexit 1\n' "$work" >"$work/bin/mmdebstrap"
chmod +x "$work/bin/mmdebstrap"

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
# Runs release.sh into the folder $1; its status in $status, its output in
# $work/log.
release() {
  rm -f "$work/root-begun"
  status=0
  PATH="$work/bin:$PATH" TMPDIR="$work" "$work/periodpatch/scripts/release.sh" \
    --out "$1" >"$work/log" 2>&1 || status=$?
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
printf 'Source-Archive: periodpatch-1.0.0-source.tar.gz\nPromised: periodpatch-1.0.0-source.tar.gz\nPromised: glibc-source_1_all.deb\n' \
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
