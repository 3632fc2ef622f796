#!/bin/sh
# Prints the line of the tool named NAME in tests/expected_lines.h, the
# tests' one home for the lines the tool prints, for the shell tests:
#   expected_line.sh NAME
# Ends with 1, saying so, where the header has no such line.
set -eu
case $#:${1:-} in
  1:k[A-Za-z]*) ;;
  *) echo "usage: expected_line.sh NAME (a name of tests/expected_lines.h, such as kChanged)" >&2; exit 2 ;;
esac
# The string literals of its declaration, which may span lines, joined.
text=$(awk -v name="$1" '
  index($0, "constexpr char " name "[] =") == 1 { taking = 1 }
  taking { declaration = declaration $0; if ($0 ~ /;$/) exit }
  END { n = split(declaration, part, "\""); for (i = 2; i <= n; i += 2) text = text part[i]; print text }
' "$(dirname "$0")/expected_lines.h")
[ -n "$text" ] || { echo "expected_line.sh: tests/expected_lines.h has no line $1" >&2; exit 1; }
printf '%s\n' "$text"
