#!/bin/sh
# Copies what the project builds from into a new folder, as a fresh
# checkout holds it, without build folders or git:
#   copy_source.sh SOURCE_DIR DEST_DIR
set -eu
source=$1
dest=$2

mkdir -p "$dest"
for item in CMakeLists.txt CMakePresets.json .clang-tidy bench cmake packaging scripts src tests; do
  cp -R "$source/$item" "$dest/"
done
