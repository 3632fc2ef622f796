#!/bin/sh
# Builds periodpatch and runs every test:
#  - the native build: the dialogue and fault tests, the property test,
#    the install and the demo without GoogleTest, clang-tidy and cppcheck,
#    and, when MinGW-w64 and Wine are installed (skipped, and said so, when
#    not), the Windows build under Wine and the release zip, unpacked;
#  - the same native tests under AddressSanitizer and UBSan;
#  - the players' release, made as the README makes it.
set -eu
cd "$(dirname "$0")/.."

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

cmake --preset default
cmake --build --preset default
ctest --preset default

if command -v x86_64-w64-mingw32-g++ >/dev/null; then
  cmake --workflow --preset release
else
  echo "release zip not made: MinGW-w64 is not installed"
fi
