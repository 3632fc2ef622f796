#!/bin/sh
# Copies what git tracks of the project, as its work tree holds it, into a
# new folder, as a fresh checkout holds it, without build folders; with
# COMMIT_DATE (seconds since 1970, UTC), the copy is made a git checkout of
# one commit of that date:
#   copy_source.sh SOURCE_DIR DEST_DIR [COMMIT_DATE]
# Files not yet added but not ignored are copied too, so that a new file
# is tested before it is committed; files deleted but not yet committed
# are not. Each step's output is written whole before the next reads it,
# so that any step that fails ends the script with its failure.
set -eu
source=$1
dest=$2

git -C "$source" rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "copy_source.sh: $source is no git checkout: the tests copy what git tracks" >&2; exit 1; }
lists=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-copy-XXXXXX")
trap 'rm -rf "$lists"' EXIT
git -C "$source" ls-files -z --cached --others --exclude-standard >"$lists/listed"
# shellcheck disable=SC2016 # the inner shell's own $f
(cd "$source" && xargs -0 sh -c \
   'for f; do if [ -e "$f" ] || [ -L "$f" ]; then printf "%s\0" "$f"; fi; done' sh \
   <"$lists/listed" >"$lists/present")
(cd "$source" && tar --null -T "$lists/present" -cf "$lists/files.tar")
mkdir -p "$dest"
tar -xf "$lists/files.tar" -C "$dest"
if [ $# -gt 2 ]; then
  cd "$dest"
  git init -q
  git add -A
  GIT_AUTHOR_DATE="@$3 +0000" GIT_COMMITTER_DATE="@$3 +0000" \
    git -c user.name=periodpatch -c user.email=periodpatch@invalid \
        -c commit.gpgsign=false commit -q -m "release"
fi
