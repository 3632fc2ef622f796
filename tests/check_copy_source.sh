#!/bin/sh
# tests/copy_source.sh, which six checks build on, copies what a fresh
# checkout would hold, and fails when any step of the copy fails:
#  - in a scratch git checkout, the copy holds the committed files and a
#    new file not ignored, and neither an ignored file nor a committed one
#    deleted from the work tree; with a date, it is a checkout of one
#    commit of that date;
#  - a git whose ls-files prints one name and then fails, and a tar that
#    fails to pack (stand-ins first on PATH): the copy fails too, instead
#    of ending with 0 having copied part of the files.
#   check_copy_source.sh SOURCE_DIR
set -eu
copy=$1/tests/copy_source.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-copy-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

tree=$work/tree
mkdir -p "$tree/build"
git -C "$tree" init -q
printf 'build/\nignored\n' >"$tree/.gitignore"
echo kept >"$tree/kept"
echo deleted >"$tree/deleted"
git -C "$tree" add -A
git -C "$tree" -c user.name=t -c user.email=t@invalid -c commit.gpgsign=false commit -q -m t
rm "$tree/deleted"
echo new >"$tree/new"
echo ignored >"$tree/ignored"
echo built >"$tree/build/built"

status=0
"$copy" "$tree" "$work/copy" 1500000001 >"$work/log" 2>&1 || status=$?
listed=$(cd "$work/copy" && find . -path ./.git -prune -o -type f -print | sort | tr '\n' ' ')
if [ $status -eq 0 ] && [ "$listed" = "./.gitignore ./kept ./new " ] &&
   [ "$(git -C "$work/copy" log --format=%ct)" = 1500000001 ] &&
   [ -z "$(git -C "$work/copy" status --porcelain)" ]; then
  echo "ok: the copy holds what a fresh checkout would, committed at the date given"
else
  cat "$work/log"
  echo "FAILED: the copy (status $status) holds: $listed"
  failed=1
fi

# Stand-ins that fail part way, each in a folder of its own.
mkdir "$work/git" "$work/tar"
cat >"$work/git/git" <<STANDIN
#!/bin/sh
case " \$* " in
  *" ls-files "*) printf 'kept\0'; echo "git: the stand-in's ls-files fails" >&2; exit 128 ;;
esac
exec $(command -v git) "\$@"
STANDIN
cat >"$work/tar/tar" <<STANDIN
#!/bin/sh
case " \$* " in
  *" -cf "*) echo "tar: the stand-in cannot pack" >&2; exit 2 ;;
esac
exec $(command -v tar) "\$@"
STANDIN
chmod +x "$work/git/git" "$work/tar/tar"
for tool in git tar; do
  status=0
  PATH="$work/$tool:$PATH" "$copy" "$tree" "$work/copy-$tool" >"$work/log" 2>&1 || status=$?
  if [ $status -ne 0 ] && grep -q "the stand-in" "$work/log"; then
    echo "ok: a failing $tool fails the copy (status $status)"
  else
    cat "$work/log"
    echo "FAILED: a failing $tool did not fail the copy (status $status)"
    failed=1
  fi
done
exit $failed
