#!/bin/sh
# Builds periodpatch and runs every test:
#  - the native build: the dialogue and fault tests, the property test,
#    the players' read-me files, clang-tidy and cppcheck, the install, the
#    demo without GoogleTest, and the Linux release, made twice from two
#    copies of the source and compared, then unpacked, run and its license
#    files and notices checked; a release without its notices refused;
#  - when MinGW-w64 and Wine are installed (skipped, and said so, when
#    not): the Windows build under Wine, and the Windows release, made
#    twice and compared, then unpacked and run;
#  - the same native dialogue and fault tests under AddressSanitizer and
#    UBSan.
set -eu
cd "$(dirname "$0")/.."

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

cmake --preset default
cmake --build --preset default
ctest --preset default
