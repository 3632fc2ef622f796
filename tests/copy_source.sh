#!/bin/sh
# Copies what the project builds from into a new folder, as a fresh
# checkout holds it, without build folders; with COMMIT_DATE (seconds since
# 1970, UTC), the copy is made a git checkout of one commit of that date:
#   copy_source.sh SOURCE_DIR DEST_DIR [COMMIT_DATE]
set -eu
source=$1
dest=$2

mkdir -p "$dest"
for item in CMakeLists.txt CMakePresets.json LICENSE .clang-tidy bench cmake packaging scripts src tests; do
  cp -R "$source/$item" "$dest/"
done
if [ $# -gt 2 ]; then
  cd "$dest"
  git init -q
  git add -A
  GIT_AUTHOR_DATE="@$3 +0000" GIT_COMMITTER_DATE="@$3 +0000" \
    git -c user.name=periodpatch -c user.email=periodpatch@invalid \
        -c commit.gpgsign=false commit -q -m "release"
fi
