#!/bin/sh
# Builds periodpatch and runs every test: the native tool, and the Windows
# build under Wine when MinGW-w64 and Wine are installed (skipped, and said
# so, when they are not).
set -eu
cd "$(dirname "$0")/.."

cmake --preset default
cmake --build --preset default
ctest --preset default
