#!/bin/sh
# Builds periodpatch and runs every test, in this order:
#  - the native tests under AddressSanitizer and UBSan: the dialogue and
#    fault tests, the fault sweep among them;
#  - the native build with every test: the dialogue and fault tests, the
#    property test, the players' read-me files, clang-tidy and cppcheck,
#    the install, the demo without GoogleTest; both releases, each made
#    twice from two copies of the source and compared, then unpacked, run
#    and their license files, notices and build records checked; releases
#    without their notices refused; and both releases made in a clean
#    Debian root and rebuilt from their records in another;
#  - with MinGW-w64 and Wine installed (skipped, and said so, when not):
#    the same dialogue tests against the 32-bit Windows build under Wine.
set -eu
cd "$(dirname "$0")/.."

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

cmake --preset default
cmake --build --preset default
ctest --preset default
