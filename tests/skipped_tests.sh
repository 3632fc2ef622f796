#!/bin/sh
# Lists each test that CTest skipped in a build folder's last run, with the
# reason the test gave:
#   skipped_tests.sh BUILD_DIR CONSOLE
# CONSOLE is what ctest printed; its summary names the skipped tests, and
# BUILD_DIR/Testing/Temporary/LastTest.log holds what each test printed. A
# GoogleTest test's reason is what follows its "Skipped" line; any other
# test's is all it printed.
set -eu
dir=$1
console=$2
log=$dir/Testing/Temporary/LastTest.log
[ -f "$console" ] && [ -f "$log" ] || exit 0

sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$console" |
awk -v logfile="$log" '
  # The names of the skipped tests come first, on standard input.
  { skipped[$0] = 1 }
  END {
    while ((getline line < logfile) > 0) {
      if (line ~ /^[0-9]+\/[0-9]+ Test: /) {
        name = substr(line, index(line, " Test: ") + 7)
        reason = ""; gtest = ""; state = ""
      } else if (line == "Output:") {
        state = "rule"
      } else if (state == "rule") {
        state = "output"
      } else if (state != "" && line == "<end of output>") {
        state = ""
        if (name in skipped) {
          printf "  %s: %s\n", name, (gtest != "" ? gtest : reason)
        }
      } else if (state == "output") {
        if (line ~ /: Skipped$/) {
          state = "gtest"
        } else if (line != "") {
          reason = reason (reason == "" ? "" : " ") line
        }
      } else if (state == "gtest") {
        if (line ~ /^\[  SKIPPED \]/) {
          state = "output"
        } else if (line != "") {
          gtest = gtest (gtest == "" ? "" : " ") line
        }
      }
    }
  }'
