#!/bin/sh
# Builds periodpatch and runs every test:
#  - the native build: the dialogue and fault tests, the property test,
#    clang-tidy and cppcheck, and the Windows build under Wine when
#    MinGW-w64 and Wine are installed (skipped, and said so, when not);
#  - the same native tests under AddressSanitizer and UBSan.
set -eu
cd "$(dirname "$0")/.."

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

cmake --preset default
cmake --build --preset default
ctest --preset default
